#include "library/ScriptMoveReplyWait.h"

#include "cloud/sync/ScriptSyncHandler.h"
#include "library/ScriptListPrompts.h"
#include "library/ScriptManager.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QWidget>
#include <QtDebug>

ScriptMoveReplyWait::ScriptMoveReplyWait(ScriptManager *manager, QWidget *tipParent, ScriptSyncHandler *handler,
                                         ApiManager::ApiEndpoint endpoint, int cloudId, int sourceCategoryId,
                                         int targetCategoryId, QString failurePrefix, QString failureFallback)
    : QObject(manager)
    , m_manager(manager)
    , m_tipParent(tipParent)
    , m_endpoint(endpoint)
    , m_cloudId(cloudId)
    , m_sourceCategoryId(sourceCategoryId)
    , m_targetCategoryId(targetCategoryId)
    , m_failurePrefix(std::move(failurePrefix))
    , m_failureFallback(std::move(failureFallback))
{
    if (ApiManager *api = ApiManager::instance()) {
        m_connections << connect(api, &ApiManager::requestCompleted, this, [this](const ApiManager::Outcome &outcome) {
            m_deliveringOwnRequest = m_requestId != 0 && outcome.requestId == m_requestId;
            m_unanswered = m_deliveringOwnRequest && outcome.httpStatus == 0;
        });
        m_connections << connect(api, &ApiManager::requestFinished, this, [this] { m_deliveringOwnRequest = false; });
    }
    // A handler that goes away (sign-out) will answer nothing more.
    m_connections << connect(handler, &QObject::destroyed, this, [this] { finish(); });
    m_connections << connect(handler, &ScriptSyncHandler::scriptSyncFailed, this,
                             [this](const QString &error) { onFailed(error); });
    if (endpoint == ApiManager::MoveScript) {
        m_connections << connect(handler, &ScriptSyncHandler::scriptMoveCompleted, this,
                                 [this](int scriptCloudId, int categoryCloudId, int sortOrder,
                                        const QJsonArray &affected, const QJsonArray &targetAffected) {
                                     if (scriptCloudId != m_cloudId)
                                         return;
                                     QPointer<ScriptManager> manager = m_manager;
                                     finish();
                                     if (manager)
                                         manager->onScriptMoveCompleted(scriptCloudId, categoryCloudId, sortOrder,
                                                                        affected, targetAffected);
                                 });
    } else {
        m_connections << connect(handler, &ScriptSyncHandler::bookmarkSectionMoveCompleted, this,
                                 [this](const QJsonArray &moved, const QJsonArray &sourceAffected,
                                        const QJsonArray &targetAffected) {
                                     if (!containsCloudId(moved))
                                         return;
                                     QPointer<ScriptManager> manager = m_manager;
                                     finish();
                                     if (manager)
                                         manager->onBookmarkSectionMoveCompleted(moved, sourceAffected, targetAffected);
                                 });
    }
}

void ScriptMoveReplyWait::fail(const QString &error)
{
    ScriptListPrompts::floatingTip(m_tipParent, failureText(error), 2500);
    finish();
}

bool ScriptMoveReplyWait::containsCloudId(const QJsonArray &moved) const
{
    for (const QJsonValue &value : moved) {
        if (value.toObject().value(QStringLiteral("cloud_id")).toInt() == m_cloudId)
            return true;
    }
    return false;
}

void ScriptMoveReplyWait::onFailed(const QString &error)
{
    if (!m_deliveringOwnRequest) {
        qInfo().noquote() << "ScriptManager - 移动等待中收到其他请求的失败，继续等待:" << error;
        return;
    }
    if (m_unanswered && m_manager) {
        QPointer<ScriptManager> manager = m_manager;
        const QString tip = failureText(error);
        const bool section = m_endpoint != ApiManager::MoveScript;
        const int cloudId = m_cloudId;
        const int source = m_sourceCategoryId;
        const int target = m_targetCategoryId;
        finish();
        manager->settleUnansweredMove(section, cloudId, source, target, tip);
        return;
    }
    fail(error);
}

QString ScriptMoveReplyWait::failureText(const QString &error) const
{
    const QString text = error.trimmed();
    if (text.isEmpty())
        return m_failureFallback;
    if (text.startsWith(m_failurePrefix))
        return text;   // the handler's own text already names the move
    return m_failurePrefix + QStringLiteral("：") + text;
}

void ScriptMoveReplyWait::finish()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    deleteLater();
}
