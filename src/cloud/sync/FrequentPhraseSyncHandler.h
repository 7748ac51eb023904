#pragma once

#include "core/FrequentPhrase.h"

#include <QList>
#include <QObject>
#include <QString>

class DatabaseManager;
class CloudService;

// Frequent-phrase writes and the phrase-list download. Requests run one at a
// time in queue order; each queued operation ends with exactly one
// completion signal carrying the caller's request id. Operations are virtual
// so that tests can stand in a scripted cloud.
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
};
