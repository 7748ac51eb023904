#pragma once

#include "cloud/ApiManager.h"
#include "core/FrequentPhrase.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class DatabaseManager;
class CloudService;

// Frequent-phrase writes and the phrase-list download. Requests run one at a
// time in queue order; each queued operation ends with exactly one
// completion signal carrying the caller's request id, also when it is
// dropped (a new database manager or cloud service cancels everything), so
// that the model can undo its local change. An operation takes only the reply
// to its own request; one that gives up also gives its request up.
// Operations are virtual so that tests can stand in a scripted cloud.
class FrequentPhraseSyncHandler : public QObject {
    Q_OBJECT
public:
    explicit FrequentPhraseSyncHandler(QObject *parent = nullptr);
    ~FrequentPhraseSyncHandler() override;

    virtual void setDatabaseManager(DatabaseManager *manager);
    virtual void setCloudService(CloudService *service);

    virtual bool savePhrase(const FrequentPhrase &phrase, int localId, qint64 requestId);
    virtual bool reorderPhrases(const QList<FrequentPhrase> &phrases, qint64 requestId);
    virtual bool deletePhrase(int localId, int cloudId, qint64 requestId);
    virtual bool requestDownload();
    // The request id of the download that requestDownload() queued last (the
    // id its downloadCompleted carries); 0 when the handler does not number
    // its downloads.
    qint64 lastDownloadRequestId() const { return m_downloadRequestId; }

    QString lastError() const { return m_lastError; }

    // Scales the 10 s wait of each operation, for tests that must cross it;
    // 1.0 in the program.
    void setTimeScale(double scale) { m_timeScale = scale; }

signals:
    void saveCompleted(qint64 requestId, int localId, bool success, const FrequentPhrase &phrase,
                       const QString &errorMessage);
    void reorderCompleted(qint64 requestId, bool success, const QList<FrequentPhrase> &phrases,
                          const QString &errorMessage);
    void deleteCompleted(qint64 requestId, int localId, int cloudId, bool success, const QString &errorMessage);
    void downloadCompleted(qint64 requestId, bool success, const QList<FrequentPhrase> &phrases,
                           const QString &syncTime, const QString &errorMessage);

protected:
    // Fails with the not-ready text unless a database manager and a cloud
    // service are set.
    virtual bool ensureReady();

    DatabaseManager *m_databaseManager = nullptr;
    CloudService *m_cloudService = nullptr;
    QString m_lastError;
    qint64 m_downloadRequestId = 0;

private:
    struct PhraseOperation {
        enum Type { None, Save, Reorder, Delete, Download };
        Type type = None;
        qint64 requestId = 0;
        int localId = 0;
        int cloudId = 0;
        FrequentPhrase phrase;
        QList<FrequentPhrase> phrases;
    };
    struct Result {
        bool success = false;
        FrequentPhrase phrase;
        QList<FrequentPhrase> phrases;
        QString syncTime;
        QString message;
    };

    void enqueueOperation(const PhraseOperation &operation);
    void processNextOperation();
    void onRequestFinished(const PhraseOperation &operation, int userSnapshot, QObject *context,
                           const ApiManager::Outcome &outcome);
    void onOperationTimeout(const PhraseOperation &operation, int userSnapshot, QObject *context);
    void completeOperation(const PhraseOperation &operation, int userSnapshot, Result result);
    void finish(const PhraseOperation &operation, const Result &result);
    // Drops the request in flight and every queued operation; each of them
    // ends with a failure signal.
    void cancelAll();

    QList<PhraseOperation> m_queue;
    PhraseOperation m_current;
    bool m_busy = false;
    QPointer<QObject> m_requestContext;
    ApiManager::RequestId m_requestInFlight = 0;
    qint64 m_downloadRequestCounter = 0;
    double m_timeScale = 1.0;
};
