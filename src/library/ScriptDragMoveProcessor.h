#pragma once

#include "cloud/ApiManager.h"
#include "core/Script.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class DatabaseManager;
class ScriptController;

namespace tivra::platform {
class Timer;
}

// Saves a new order of all rows of one category, as the batch reorder dialog
// arranged it: the changed positions go to the cloud in one batch-sort
// request, and the cloud's answer is written into the local store in one
// transaction. A failed attempt is tried again after kRetryIntervalMs (on the
// platform clock), three attempts in all; only then does the owner hear of
// the failure, always as "保存失败".
//
// Only rows of the category that the cloud knows (cloud id 1 or more) are sent
// and written: a row never synced keeps its place in the count of positions
// but is neither sent nor touched locally. The processor listens only to the
// reply of its own request.
//
// GUI thread only.
class ScriptDragMoveProcessor : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxAttempts = 3;
    static constexpr int kRetryIntervalMs = 2000;

    explicit ScriptDragMoveProcessor(QObject *parent = nullptr);
    ~ScriptDragMoveProcessor() override;

    void setScriptController(ScriptController *controller);

    // Starts a reorder of the category to orderedIds; scriptsBefore are the
    // category's rows as stored before, from which the cloud ids and the
    // current sort orders are taken. Ignored while another reorder runs.
    void startReorder(int categoryId, const QList<int> &orderedIds, const QList<Script> &scriptsBefore);
    // The same with the rows read from the controller.
    void startReorder(int categoryId, const QList<int> &orderedIds);
    void cancelReorder();

    bool isProcessing() const { return m_processing; }
    QString lastError() const { return m_lastError; }

signals:
    void reorderStarted();
    void reorderProgress(int current, int total);
    void reorderCompleted(bool success, const QList<Script> &updatedScripts);
    void reorderFailed(const QString &errorMessage);
    void reorderCancelled();

private slots:
    void onApiResponse(ApiManager::ApiEndpoint endpoint, int statusCode, const QJsonObject &data,
                       const QString &error);
    void onCloudReorderResponse(bool success, const QJsonObject &response);
    void onCloudReorderError(const QString &error);
    void onLocalUpdateCompleted(bool success);
    void onRetryTimer();

private:
    bool begin(int categoryId, const QList<int> &orderedIds);
    void sendCloudReorder(int categoryId, const QList<int> &orderedIds, const QList<Script> &scriptsBefore);
    void applyCloudReorderResult(const QJsonObject &response);
    void commitLocalSortOrders(const QList<Script> &records);
    void handleError(const QString &message);
    void retryPendingReorder();
    void loadScriptsAndSend(int categoryId, const QList<int> &orderedIds);
    void resetState();
    void dropPendingRequest();

    QPointer<DatabaseManager> m_databaseManager;
    QPointer<ScriptController> m_scriptController;
    QPointer<ApiManager> m_apiManager;
    bool m_processing = false;
    QString m_lastError;
    int m_categoryId = -1;
    QList<int> m_orderedIds;
    int m_retryCount = 0;
    tivra::platform::Timer *m_retryTimer = nullptr;
    QList<Script> m_resultRecords;
    ApiManager::RequestId m_pendingRequest = 0;
};
