#include "cloud/sync/FrequentPhraseSyncHandler.h"

#include "cloud/CloudService.h"
#include "core/DeviceIdManager.h"
#include "storage/DatabaseManager.h"

#include <QDebug>
#include <QJsonArray>
#include <QTimer>

namespace {

constexpr int kOperationWaitMs = 10000;

// The cloud's times are UTC, the basis of every local time column.
QDateTime replyDateTime(const QJsonObject &object, const char *key)
{
    QDateTime time = QDateTime::fromString(object.value(QLatin1String(key)).toString(), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (time.isValid())
        time.setTimeSpec(Qt::UTC);
    return time;
}

} // namespace

FrequentPhraseSyncHandler::FrequentPhraseSyncHandler(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<FrequentPhrase>("FrequentPhrase");
    qRegisterMetaType<QList<FrequentPhrase>>("QList<FrequentPhrase>");
}

// Operations still queued end with the handler, without signals: their
// listeners go with it.
FrequentPhraseSyncHandler::~FrequentPhraseSyncHandler() = default;

void FrequentPhraseSyncHandler::setDatabaseManager(DatabaseManager *manager)
{
    if (manager != m_databaseManager)
        cancelAll();
    m_databaseManager = manager;
}

void FrequentPhraseSyncHandler::setCloudService(CloudService *service)
{
    if (service != m_cloudService)
        cancelAll();
    m_cloudService = service;
}

bool FrequentPhraseSyncHandler::ensureReady()
{
    if (!m_databaseManager || !m_cloudService) {
        m_lastError = QStringLiteral("同步服务未初始化");
        return false;
    }
    if (!m_cloudService->isLoggedIn()) {
        m_lastError = QStringLiteral("用户未登录");
        return false;
    }
    return true;
}

bool FrequentPhraseSyncHandler::savePhrase(const FrequentPhrase &phrase, int localId, qint64 requestId)
{
    m_lastError.clear();
    if (!ensureReady())
        return false;
    PhraseOperation op;
    op.type = PhraseOperation::Save;
    op.requestId = requestId;
    op.localId = localId;
    op.cloudId = phrase.cloudId;
    op.phrase = phrase;
    enqueueOperation(op);
    return true;
}

bool FrequentPhraseSyncHandler::reorderPhrases(const QList<FrequentPhrase> &phrases, qint64 requestId)
{
    m_lastError.clear();
    if (!ensureReady())
        return false;
    PhraseOperation op;
    op.type = PhraseOperation::Reorder;
    op.requestId = requestId;
    op.phrases = phrases;
    enqueueOperation(op);
    return true;
}

bool FrequentPhraseSyncHandler::deletePhrase(int localId, int cloudId, qint64 requestId)
{
    m_lastError.clear();
    if (cloudId < 1) {
        // The phrase never reached the cloud: nothing to delete there.
        emit deleteCompleted(requestId, localId, cloudId, true, QString());
        return true;
    }
    if (!ensureReady())
        return false;
    PhraseOperation op;
    op.type = PhraseOperation::Delete;
    op.requestId = requestId;
    op.localId = localId;
    op.cloudId = cloudId;
    enqueueOperation(op);
    return true;
}

bool FrequentPhraseSyncHandler::requestDownload()
{
    m_lastError.clear();
    if (!ensureReady())
        return false;
    PhraseOperation op;
    op.type = PhraseOperation::Download;
    op.requestId = ++m_downloadRequestCounter;
    m_downloadRequestId = op.requestId;
    enqueueOperation(op);
    return true;
}

void FrequentPhraseSyncHandler::enqueueOperation(const PhraseOperation &operation)
{
    m_queue.append(operation);
    if (!m_busy)
        processNextOperation();
}

void FrequentPhraseSyncHandler::processNextOperation()
{
    if (m_busy || m_queue.isEmpty())
        return;
    m_current = m_queue.takeFirst();
    m_busy = true;
    const PhraseOperation op = m_current;
    const int userSnapshot = m_databaseManager ? m_databaseManager->currentUserId() : 0;

    auto *context = new QObject(this);
    m_requestContext = context;
    auto *timer = new QTimer(context);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, context,
            [this, op, userSnapshot, context] { onOperationTimeout(op, userSnapshot, context); });

    ApiManager::ApiEndpoint endpoint = ApiManager::SaveFrequentPhrases;
    ApiManager::HttpMethod method = ApiManager::Post;
    QJsonObject body;
    QMap<QString, QString> query;
    const QString device = DeviceIdManager::instance()->deviceId();
    switch (op.type) {
    case PhraseOperation::Save:
        body.insert(QStringLiteral("cloud_id"), op.phrase.cloudId);
        body.insert(QStringLiteral("content"), op.phrase.content);
        if (op.phrase.cloudId < 1) {
            body.insert(QStringLiteral("sort_order"), op.phrase.sortOrder);
            if (!op.phrase.clientRequestId.isEmpty())
                body.insert(QStringLiteral("client_request_id"), op.phrase.clientRequestId);
        }
        body.insert(QStringLiteral("device_id"), device);
        break;
    case PhraseOperation::Reorder: {
        endpoint = ApiManager::ReorderFrequentPhrases;
        QJsonArray orders;
        for (const FrequentPhrase &phrase : op.phrases) {
            if (phrase.cloudId > 0)
                orders.append(QJsonObject{{QStringLiteral("cloud_id"), phrase.cloudId},
                                          {QStringLiteral("sort_order"), phrase.sortOrder}});
        }
        body.insert(QStringLiteral("orders"), orders);
        body.insert(QStringLiteral("device_id"), device);
        break;
    }
    case PhraseOperation::Delete:
        endpoint = ApiManager::DeleteFrequentPhrases;
        method = ApiManager::Delete;
        body.insert(QStringLiteral("cloud_id"), op.cloudId);
        body.insert(QStringLiteral("device_id"), device);
        break;
    case PhraseOperation::Download:
        endpoint = ApiManager::FrequentPhrasesList;
        method = ApiManager::Get;
        query.insert(QStringLiteral("device_id"), device);
        break;
    case PhraseOperation::None:
        break;
    }

    timer->start(qMax(1, int(kOperationWaitMs * m_timeScale)));
    ApiManager *api = ApiManager::instance();
    m_requestInFlight = api->sendRequest(endpoint, method, body, {}, query);
    if (m_requestInFlight != 0) {
        api->whenFinished(m_requestInFlight, context,
                          [this, op, userSnapshot, context](const ApiManager::Outcome &outcome) {
                              onRequestFinished(op, userSnapshot, context, outcome);
                          });
    }
    // A request that could not be sent ends by the time-out, like one that
    // was never answered.
}

void FrequentPhraseSyncHandler::onRequestFinished(const PhraseOperation &op, int userSnapshot, QObject *context,
                                                  const ApiManager::Outcome &outcome)
{
    if (auto *timer = context->findChild<QTimer *>())
        timer->stop();
    m_requestInFlight = 0;

    Result result;
    const int httpStatus = outcome.reportedStatus();
    if (httpStatus != 200 || !outcome.error.isEmpty()) {
        qWarning().noquote() << "FrequentPhraseSyncHandler::onRequestFinished - HTTP 失败" << QStringLiteral("httpStatus=%1").arg(outcome.httpStatus)
                             << QStringLiteral("rawError=%1").arg(outcome.error);
        const QString trimmed = outcome.error.trimmed();
        result.message = trimmed.isEmpty() ? tr("网络异常，请稍后重试") : trimmed;
    } else {
        const QJsonObject &reply = outcome.envelope;
        const int code = reply.value(QStringLiteral("code")).toInt(0);
        if (code != 1 && code != 200) {
            result.message = reply.value(QStringLiteral("msg")).toString();
        } else {
            const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
            switch (op.type) {
            case PhraseOperation::Save: {
                FrequentPhrase phrase = op.phrase;
                phrase.cloudId = data.value(QStringLiteral("cloud_id")).toInt(0);
                if (data.contains(QStringLiteral("sort_order")))
                    phrase.sortOrder = data.value(QStringLiteral("sort_order")).toInt(0);
                phrase.createdAt = replyDateTime(data, "created_at");
                phrase.updatedAt = replyDateTime(data, "updated_at");
                if (phrase.cloudId < 1) {
                    result.message = QStringLiteral("服务端返回无效的常用短语ID");
                    break;
                }
                // A create sent again is answered with what the cloud made the
                // first time; a text changed here since goes after it as an update.
                const QJsonValue made = data.value(QStringLiteral("content"));
                const int userNow = m_databaseManager ? m_databaseManager->currentUserId() : 0;
                if (op.phrase.cloudId < 1 && made.isString() && made.toString() != op.phrase.content
                    && userNow == userSnapshot) {
                    PhraseOperation update = op;
                    update.cloudId = phrase.cloudId;
                    update.phrase.cloudId = phrase.cloudId;
                    update.phrase.clientRequestId.clear();
                    context->deleteLater();
                    m_current = PhraseOperation();
                    m_busy = false;
                    m_queue.prepend(update);
                    processNextOperation();
                    return;
                }
                result.success = true;
                result.phrase = phrase;
                break;
            }
            case PhraseOperation::Reorder:
                for (const QJsonValue &value : data.value(QStringLiteral("orders")).toArray()) {
                    const QJsonObject entry = value.toObject();
                    FrequentPhrase phrase;
                    phrase.cloudId = entry.value(QStringLiteral("cloud_id")).toInt(0);
                    phrase.sortOrder = entry.value(QStringLiteral("sort_order")).toInt(0);
                    phrase.updatedAt = replyDateTime(entry, "updated_at");
                    result.phrases.append(phrase);
                }
                result.success = true;
                break;
            case PhraseOperation::Delete:
                result.success = true;
                break;
            case PhraseOperation::Download:
                for (const QJsonValue &value : data.value(QStringLiteral("data")).toArray()) {
                    const QJsonObject entry = value.toObject();
                    FrequentPhrase phrase;
                    phrase.cloudId = entry.value(QStringLiteral("id")).toInt(0);
                    phrase.sortOrder = entry.value(QStringLiteral("sort_order")).toInt(0);
                    phrase.content = entry.value(QStringLiteral("content")).toString();
                    phrase.createdAt = replyDateTime(entry, "created_at");
                    phrase.updatedAt = replyDateTime(entry, "updated_at");
                    result.phrases.append(phrase);
                }
                result.syncTime = data.value(QStringLiteral("sync_time")).toVariant().toString();
                result.success = true;
                break;
            case PhraseOperation::None:
                break;
            }
        }
    }
    context->deleteLater();
    completeOperation(op, userSnapshot, result);
}

void FrequentPhraseSyncHandler::onOperationTimeout(const PhraseOperation &op, int userSnapshot, QObject *context)
{
    // The operation is reported as failed: its request must not reach the
    // cloud later, from a retry or a slow connection.
    if (m_requestInFlight != 0) {
        if (ApiManager *api = ApiManager::instance())
            api->abortRequest(m_requestInFlight);
        m_requestInFlight = 0;
    }
    Result result;
    switch (op.type) {
    case PhraseOperation::Save:
        result.message = QStringLiteral("常用短语云端同步超时");
        break;
    case PhraseOperation::Reorder:
        result.message = QStringLiteral("常用短语排序同步超时");
        break;
    case PhraseOperation::Delete:
        result.message = QStringLiteral("常用短语云端删除超时");
        break;
    case PhraseOperation::Download:
        result.message = QStringLiteral("常用短语下载超时");
        break;
    case PhraseOperation::None:
        break;
    }
    context->deleteLater();
    completeOperation(op, userSnapshot, result);
}

void FrequentPhraseSyncHandler::completeOperation(const PhraseOperation &op, int userSnapshot, Result result)
{
    const int userNow = m_databaseManager ? m_databaseManager->currentUserId() : 0;
    if (userNow != userSnapshot) {
        result = Result();
        result.message = QStringLiteral("用户已切换，操作已取消");
    }
    finish(op, result);
}

void FrequentPhraseSyncHandler::finish(const PhraseOperation &op, const Result &result)
{
    m_current = PhraseOperation();
    m_busy = false;
    if (result.success) {
        m_lastError.clear();
    } else if (!result.message.isEmpty()) {
        m_lastError = result.message;
    } else {
        switch (op.type) {
        case PhraseOperation::Save:
            m_lastError = QStringLiteral("常用短语同步失败");
            break;
        case PhraseOperation::Reorder:
            m_lastError = QStringLiteral("常用短语排序失败");
            break;
        case PhraseOperation::Delete:
            m_lastError = QStringLiteral("常用短语删除失败");
            break;
        default:
            m_lastError = QStringLiteral("常用短语下载失败");
            break;
        }
    }
    const QString message = result.success ? QString() : m_lastError;
    switch (op.type) {
    case PhraseOperation::Save:
        emit saveCompleted(op.requestId, op.localId, result.success,
                           result.success ? result.phrase : FrequentPhrase(), message);
        break;
    case PhraseOperation::Reorder:
        emit reorderCompleted(op.requestId, result.success,
                              result.success ? result.phrases : QList<FrequentPhrase>(), message);
        break;
    case PhraseOperation::Delete:
        emit deleteCompleted(op.requestId, op.localId, op.cloudId, result.success, message);
        break;
    case PhraseOperation::Download:
        emit downloadCompleted(op.requestId, result.success,
                               result.success ? result.phrases : QList<FrequentPhrase>(),
                               result.success ? result.syncTime : QString(), message);
        break;
    case PhraseOperation::None:
        break;
    }
    processNextOperation();
}

void FrequentPhraseSyncHandler::cancelAll()
{
    if (m_requestInFlight != 0) {
        if (ApiManager *api = ApiManager::instance())
            api->abortRequest(m_requestInFlight);
        m_requestInFlight = 0;
    }
    if (m_requestContext) {
        QObject *context = m_requestContext.data();
        m_requestContext.clear();
        context->deleteLater();
        // Its callbacks must not run in the meantime either.
        for (QTimer *timer : context->findChildren<QTimer *>())
            timer->stop();
    }
    QList<PhraseOperation> dropped;
    if (m_busy)
        dropped.append(m_current);
    dropped.append(m_queue);
    m_queue.clear();
    m_current = PhraseOperation();
    m_busy = false;
    m_lastError.clear();
    if (dropped.isEmpty())
        return;

    // Every dropped operation ends with a failure, so that the model can undo
    // the local change it made for it. Nothing new starts from these signals
    // until the handler has its new collaborators: queue them for later.
    m_busy = true;
    for (const PhraseOperation &op : std::as_const(dropped)) {
        Result result;
        result.message = tr("常用短语同步已取消");
        m_lastError = result.message;
        switch (op.type) {
        case PhraseOperation::Save:
            emit saveCompleted(op.requestId, op.localId, false, FrequentPhrase(), result.message);
            break;
        case PhraseOperation::Reorder:
            emit reorderCompleted(op.requestId, false, QList<FrequentPhrase>(), result.message);
            break;
        case PhraseOperation::Delete:
            emit deleteCompleted(op.requestId, op.localId, op.cloudId, false, result.message);
            break;
        case PhraseOperation::Download:
            emit downloadCompleted(op.requestId, false, QList<FrequentPhrase>(), QString(), result.message);
            break;
        case PhraseOperation::None:
            break;
        }
    }
    m_busy = false;
    m_lastError.clear();
    // Operations queued by listeners during the signals wait for the next
    // entry (after the setter has stored the new collaborator).
    if (!m_queue.isEmpty())
        QTimer::singleShot(0, this, [this] { processNextOperation(); });
}
