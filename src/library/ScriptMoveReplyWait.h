#pragma once

#include "cloud/ApiManager.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

class QJsonArray;
class QWidget;
class ScriptManager;
class ScriptSyncHandler;

// One move to another category waiting for its own outcome from the script
// sync handler, whose signals carry no request. A completion is recognised by
// the moved row's cloud id; a failure is taken only while the API client is
// delivering the reply of the move's own request, so that a failing save,
// delete or other move elsewhere does not end this one (its real outcome
// would otherwise be lost and the store would miss a move the cloud made).
// A request that got no answer (time-out, broken connection) may have been
// carried out all the same: the manager asks the cloud what it holds.
// The wait deletes itself once it has its outcome.
class ScriptMoveReplyWait : public QObject
{
public:
    ScriptMoveReplyWait(ScriptManager *manager, QWidget *tipParent, ScriptSyncHandler *handler,
                        ApiManager::ApiEndpoint endpoint, int cloudId, int sourceCategoryId, int targetCategoryId,
                        QString failurePrefix, QString failureFallback);

    // The request this wait belongs to.
    void setRequest(ApiManager::RequestId id) { m_requestId = id; }
    // Shows the failure at once (the request never left this machine).
    void fail(const QString &error);

private:
    bool containsCloudId(const QJsonArray &moved) const;
    void onFailed(const QString &error);
    QString failureText(const QString &error) const;
    void finish();

    QPointer<ScriptManager> m_manager;
    QPointer<QWidget> m_tipParent;
    ApiManager::ApiEndpoint m_endpoint;
    int m_cloudId = 0;
    int m_sourceCategoryId = 0;
    int m_targetCategoryId = 0;
    QString m_failurePrefix;
    QString m_failureFallback;
    ApiManager::RequestId m_requestId = 0;
    bool m_deliveringOwnRequest = false;
    bool m_unanswered = false;
    QList<QMetaObject::Connection> m_connections;
};
