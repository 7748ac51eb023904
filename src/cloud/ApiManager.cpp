#include "cloud/ApiManager.h"

#include "cloud/LogRedaction.h"
#include "core/AppIdentity.h"
#include "core/DeviceIdManager.h"
#include "core/ServerConfig.h"
#include "importexport/OffGuiThread.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cmath>
#include <mutex>
#include <random>

namespace {

// One row of the endpoint table: path and transfer time-out (0: the upload
// stall limit applies).
struct EndpointInfo {
    int id;
    const char *path;
    int timeoutMs;
};

constexpr EndpointInfo kEndpoints[] = {
    {0, "/api/v1/sessions", 60000},
    {1, "/api/v1/sessions", 15000},
    {2, "/api/v1/sessions", 30000},
    {3, "/api/v1/sessions/heartbeat", 30000},
    {4, "/api/v1/users", 30000},
    {5, "/api/v1/email-codes", 30000},
    {6, "/api/sms/send", 30000},
    {7, "/api/common/captcha", 15000},
    {8, "/api/v1/subscriptions/current", 30000},
    {11, "/api/v1/syncs/incremental", 60000},
    {12, "/api/v1/category-groups", 60000},
    {13, "/api/v1/category-groups/convert", 60000},
    {14, "/api/v1/categories", 60000},
    {15, "/api/v1/scripts", 60000},
    {16, "/api/v1/sync/complete", 60000},
    {17, "/api/v1/syncs/scripts", 30000},
    {18, "/api/v1/syncs/scripts", 30000},
    {19, "/api/v1/syncs/frequent-phrases/list", 15000},
    {20, "/api/v1/syncs/frequent-phrases", 30000},
    {21, "/api/v1/syncs/frequent-phrases/reorder", 30000},
    {22, "/api/v1/syncs/frequent-phrases", 30000},
    {23, "/api/v1/syncs/images/upload", 0},
    {24, "/api/v1/syncs/images/batch-upload", 0},
    {25, "/api/corvantis/sync_image/delete", 15000},
    {26, "/api/v1/images/download", 90000},
    {27, "/api/v1/syncs/images/batch-download", 90000},
    {28, "/api/v1/categories/move", 15000},
    {29, "/api/v1/scripts/move", 15000},
    {30, "/api/v1/scripts/move-bookmark-section", 15000},
    {31, "/api/v1/categories/copy", 15000},
    {32, "/api/v1/syncs/scripts/batch-sort", 15000},
    {33, "/api/v1/syncs/scripts/batch-colors", 60000},
    {34, "/api/v1/syncs/categories/batch-sort", 15000},
    {35, "/api/v1/translation/config", 15000},
    {36, "/api/v1/translation/request", 15000},
    {37, "/api/v1/translation/providers", 15000},
    {38, "/api/translation/languages/{provider}", 15000},
    {39, "/api/v1/translation/batch-scripts", 15000},
    {41, "/api/v1/textpolish/polish", 32000},
    {43, "/api/v1/textpolish/types", 15000},
    {44, "/api/v1/import/categories", 15000},
    {45, "/api/v1/import/scripts", 15000},
    {46, "/api/v1/shares", 15000},
    {47, "/api/v1/shares/categories", 15000},
    {48, "/api/v1/shares/import", 120000},
    {49, "/api/common/init", 15000},
    {56, "/api/v1/ai/recommend", 32000},
    {57, "/api/v1/ai/vision/extract-messages", 15000},
    {58, "/api/v1/ai/auto-reply", 15000},
    {59, "/api/v1/auth/web-login-code", 15000},
};

const EndpointInfo *endpointInfo(int id)
{
    for (const EndpointInfo &info : kEndpoints) {
        if (info.id == id)
            return &info;
    }
    return nullptr;
}

int endpointTimeoutMs(int id)
{
    if (id > 56)
        return 15000;
    const EndpointInfo *info = endpointInfo(id);
    if (!info)
        return 15000;
    return info->timeoutMs > 0 ? info->timeoutMs : ApiManager::kUploadStallTimeoutMs;
}

// Ids that go without the bearer token even when one is held.
bool endpointSkipsToken(int id)
{
    return id == 0 || id == 4 || id == 5 || id == 6 || id == 49;
}

// Ids that carry "X-App-Ident" and "X-Product".
bool endpointCarriesIdent(int id)
{
    return id == 0 || (id >= 2 && id <= 6) || id == 8 || (id >= 11 && id <= 34) || (id >= 44 && id <= 48);
}

// POST endpoints whose repetition changes nothing on the server: they set
// values, confirm, look up, or store files under their content digest. Any
// other POST is repeated after a transport failure only when it cannot have
// reached the server, or when it carries an idempotency key.
bool isRepeatablePost(const ApiManager::PendingRequest &record)
{
    // A raw request is judged by the endpoint whose policy it borrows.
    const int endpoint = record.kind == ApiManager::PendingRequest::RawRequest ? record.retryPolicyKey : record.endpoint;
    switch (endpoint) {
    case ApiManager::Heartbeat:
    case ApiManager::ConvertCategoryGroup:
    case ApiManager::SyncComplete:
    case ApiManager::ReorderFrequentPhrases:
    case ApiManager::UploadImage:
    case ApiManager::UploadImagesBatch:
    case ApiManager::DeleteImage:
    case ApiManager::DownloadImage:
    case ApiManager::DownloadImagesBatch:
    case ApiManager::SortScripts:
    case ApiManager::ColorScripts:
    case ApiManager::SortCategories:
    case ApiManager::Translate:
    case ApiManager::PolishText:
    case ApiManager::ShareCategories:
        return true;
    case ApiManager::CategoryGroups:
    case ApiManager::Categories:
    case ApiManager::SaveScripts:
    case ApiManager::SaveFrequentPhrases:
        // Saves of a record that exists already overwrite it.
        return record.body.value(QStringLiteral("cloud_id")).toInt() > 0;
    default:
        return false;
    }
}

bool isTransportError(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

QString methodName(int method)
{
    switch (method) {
    case ApiManager::Get: return QStringLiteral("GET");
    case ApiManager::Post: return QStringLiteral("POST");
    case ApiManager::Put: return QStringLiteral("PUT");
    case ApiManager::Delete: return QStringLiteral("DELETE");
    default: return QStringLiteral("UNKNOWN");
    }
}

// The reply envelope: the body as one JSON object, else an empty object.
QJsonObject parseEnvelope(const QByteArray &body, QString *parseError)
{
    if (body.isEmpty())
        return QJsonObject();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        *parseError = error.errorString();
        return QJsonObject();
    }
    return doc.isObject() ? doc.object() : QJsonObject();
}

// "msg" when the envelope has that key (its text; empty when it is not one),
// else "message" likewise, else the fallback.
QString envelopeMessage(const QJsonObject &envelope, const QString &fallback)
{
    if (envelope.contains(QStringLiteral("msg")))
        return envelope.value(QStringLiteral("msg")).toString();
    if (envelope.contains(QStringLiteral("message")))
        return envelope.value(QStringLiteral("message")).toString();
    return fallback;
}

bool isDeviceKicked(const QJsonObject &envelope)
{
    return envelope.value(QStringLiteral("data")).toObject().value(QStringLiteral("device_kicked")).toBool();
}

QByteArray multipartBoundary()
{
    return "----WebKitFormBoundary" + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
}

// A request body that can be read only once. The HTTP layer sends a request
// again by itself when the connection closes before any answer; with this
// body it cannot, and reports ContentReSendError instead. Used for POSTs that
// must not reach the server twice.
class SingleSendBody : public QIODevice {
public:
    SingleSendBody(const QByteArray &data, QObject *parent)
        : QIODevice(parent)
        , m_data(data)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return m_data.size() - m_position + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return m_position >= m_data.size() && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char *out, qint64 maxSize) override
    {
        if (m_position >= m_data.size())
            return -1;
        const qint64 count = qMin<qint64>(maxSize, m_data.size() - m_position);
        memcpy(out, m_data.constData() + m_position, size_t(count));
        m_position += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_position = 0;
};

// The reply's error as this client reads it: a request the HTTP layer was not
// allowed to send again failed because the server closed the connection.
QNetworkReply::NetworkError replyError(const QNetworkReply *reply)
{
    const QNetworkReply::NetworkError error = reply->error();
    return error == QNetworkReply::ContentReSendError ? QNetworkReply::RemoteHostClosedError : error;
}

std::atomic<ApiManager *> s_instance{nullptr};

} // namespace

// ---------------------------------------------------------------------------
// Outcome

int ApiManager::Outcome::code(int fallback) const
{
    const QJsonValue value = envelope.value(QStringLiteral("code"));
    return value.isDouble() ? value.toInt(fallback) : fallback;
}

QString ApiManager::Outcome::message() const
{
    return envelopeMessage(envelope, QString());
}

QJsonObject ApiManager::Outcome::data() const
{
    return envelope.value(QStringLiteral("data")).toObject();
}

bool ApiManager::Outcome::succeeded() const
{
    const int businessCode = code(0);
    return networkError == QNetworkReply::NoError && httpStatus == 200 && error.isEmpty()
           && (businessCode == 1 || businessCode == 200);
}

int ApiManager::Outcome::reportedStatus() const
{
    return networkError != QNetworkReply::NoError ? -1 : httpStatus;
}

// ---------------------------------------------------------------------------
// Construction and shared values

ApiManager *ApiManager::instance()
{
    static std::once_flag once;
    std::call_once(once, [] {
        auto *client = new ApiManager();
        // Replies and timers belong to the GUI thread, whoever asked first.
        if (QCoreApplication *app = QCoreApplication::instance(); app && client->thread() != app->thread())
            client->moveToThread(app->thread());
        s_instance.store(client);
    });
    return s_instance.load();
}

ApiManager::ApiManager(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
    qRegisterMetaType<ApiManager::Outcome>("ApiManager::Outcome");
    m_network->setProxy(QNetworkProxy::NoProxy);
    m_apiBaseUrl = ServerConfig::instance()->apiBaseUrl();

    const RetryPolicy quickOnce{1, 1000, 1.5, 5000, true};
    const RetryPolicy writeOnce{1, 1500, 2.0, 5000, true};
    m_retryPolicies.insert(Login, RetryPolicy{2, 1000, 1.5, 5000, true});
    for (ApiEndpoint id : {Register, EmailCode, SmsCode})
        m_retryPolicies.insert(id, quickOnce);
    for (ApiEndpoint id : {CategoryGroups, Categories, SaveScripts, DeleteScripts, SaveFrequentPhrases,
                           ReorderFrequentPhrases, DeleteFrequentPhrases})
        m_retryPolicies.insert(id, writeOnce);
    m_retryPolicies.insert(UploadImage, RetryPolicy{1, 2000, 1.5, 10000, true});
    m_retryPolicies.insert(UploadImagesBatch, RetryPolicy{1, 3000, 1.5, 15000, true});
    m_retryPolicies.insert(DownloadImage, RetryPolicy{0, 1500, 2.0, 8000, false});
    m_retryPolicies.insert(DownloadImagesBatch, RetryPolicy{0, 2000, 2.0, 15000, true});
    m_retryPolicies.insert(ImportShare, RetryPolicy{0, 2000, 2.0, 15000, true});
    m_retryPolicies.insert(AiRecommend, RetryPolicy{0, 1000, 2.0, 30000, true});
    m_retryPolicies.insert(Raw, quickOnce);
}

ApiManager::~ApiManager()
{
    ApiManager *self = this;
    s_instance.compare_exchange_strong(self, nullptr);
}

QString ApiManager::apiBaseUrl() const
{
    QMutexLocker lock(&m_sharedLock);
    return m_apiBaseUrl;
}

QString ApiManager::authToken() const
{
    QMutexLocker lock(&m_sharedLock);
    return m_authToken;
}

void ApiManager::setAuthToken(const QString &token)
{
    QMutexLocker lock(&m_sharedLock);
    if (m_authToken != token)
        m_authToken = token;
}

void ApiManager::reportSessionRefused(const QString &token)
{
    if (token.isEmpty())
        return;
    QMetaObject::invokeMethod(
        this,
        [this, token] {
            if (token == authToken())
                emit authenticationExpired();
        },
        Qt::QueuedConnection);
}

void ApiManager::setApiBaseUrl(const QString &url)
{
    QString normalised = url;
    if (normalised.endsWith(QLatin1Char('/')))
        normalised.chop(1);
    {
        QMutexLocker lock(&m_sharedLock);
        if (normalised == m_apiBaseUrl)
            return;
        m_apiBaseUrl = normalised;
    }
    emit apiBaseUrlChanged(normalised);
}

QString ApiManager::imagesBatchDownloadPath()
{
    return QStringLiteral("/api/v1/syncs/images/batch-download");
}

QString ApiManager::endpointPath(ApiEndpoint endpoint)
{
    const EndpointInfo *info = endpointInfo(endpoint);
    return info ? QString::fromLatin1(info->path) : QString();
}

void ApiManager::setTimeScale(double scale)
{
    m_timeScale = scale > 0 ? scale : 1.0;
}

int ApiManager::scaled(int ms) const
{
    return qMax(1, int(std::lround(ms * m_timeScale)));
}

void ApiManager::onNetworkAccessibleChanged(int accessible)
{
    Q_UNUSED(accessible)
    // The network counts as available from construction on; nothing to report.
}

ApiManager::RequestId ApiManager::nextRequestId()
{
    return ++m_lastRequestId;
}

ApiManager::RequestId ApiManager::requestIdOf(const QNetworkReply *reply)
{
    return reply ? reply->property("requestId").toULongLong() : 0;
}

bool ApiManager::isInFlight(RequestId id) const
{
    if (id == 0)
        return false;
    for (const PendingRequest &record : m_pendingRequests) {
        if (record.requestId == id)
            return true;
    }
    return false;
}

int ApiManager::requestsInFlight(ApiEndpoint endpoint) const
{
    int n = 0;
    for (const PendingRequest &record : m_pendingRequests) {
        if (record.endpoint == endpoint)
            ++n;
    }
    return n;
}

bool ApiManager::whenFinished(RequestId id, QObject *context, Callback handler)
{
    if (!handler || !isInFlight(id))
        return false;
    m_callbacks[id].append(qMakePair(QPointer<QObject>(context), std::move(handler)));
    return true;
}

bool ApiManager::leaveListUnparsed(RequestId id, const QList<QByteArray> &path)
{
    if (id == 0)
        return false;
    for (PendingRequest &record : m_pendingRequests) {
        if (record.requestId == id) {
            record.listUnparsed = !path.isEmpty();
            record.listPath = path;
            return record.listUnparsed;
        }
    }
    return false;
}

bool ApiManager::abortRequest(RequestId id)
{
    if (id == 0)
        return false;
    for (auto it = m_pendingRequests.begin(); it != m_pendingRequests.end(); ++it) {
        if (it->requestId != id)
            continue;
        QNetworkReply *reply = it.key();
        if (it->retryTimer) {
            it->retryTimer->stop();
            it->retryTimer->deleteLater();
        }
        m_pendingRequests.erase(it);
        m_callbacks.remove(id);
        if (QTimer *abortTimer = m_abortTimers.take(reply)) {
            abortTimer->stop();
            abortTimer->deleteLater();
        }
        // Nothing of this reply reaches the client's handlers any more.
        disconnect(reply, nullptr, this, nullptr);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
        qInfo().noquote() << QStringLiteral("ApiManager::abortRequest - request %1 given up by its caller").arg(id);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Trace contexts and retry policies

void ApiManager::pushTraceContext(const QString &traceId, const QString &operation)
{
    if (!traceId.isEmpty())
        m_traceContexts.append(TraceContext{traceId, operation});
}

void ApiManager::popTraceContext()
{
    if (!m_traceContexts.isEmpty())
        m_traceContexts.removeLast();
}

ApiManager::RetryPolicy ApiManager::retryPolicyFor(ApiEndpoint endpoint) const
{
    return m_retryPolicies.value(endpoint, m_defaultRetryPolicy);
}

void ApiManager::setRetryPolicy(ApiEndpoint endpoint, const RetryPolicy &policy)
{
    m_retryPolicies.insert(endpoint, policy);
}

void ApiManager::removeRetryPolicy(ApiEndpoint endpoint)
{
    m_retryPolicies.remove(endpoint);
}

void ApiManager::setDefaultRetryPolicy(const RetryPolicy &policy)
{
    m_defaultRetryPolicy = policy;
}

ApiManager::RetryPolicy ApiManager::defaultRetryPolicy() const
{
    return m_defaultRetryPolicy;
}

void ApiManager::setRetryEnabled(bool enabled)
{
    m_defaultRetryPolicy.enabled = enabled;
}

// ---------------------------------------------------------------------------
// URLs and headers

QUrl ApiManager::endpointUrl(ApiEndpoint endpoint) const
{
    QString base = apiBaseUrl();
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const EndpointInfo *info = endpointInfo(endpoint);
    if (!info)
        qWarning().noquote() << QStringLiteral("ApiManager::endpointUrl - ApiManager: 未知的API端点: %1").arg(int(endpoint));
    return QUrl(base + (info ? QString::fromLatin1(info->path) : QString()));
}

QUrl ApiManager::pathUrl(const QString &path) const
{
    return QUrl(apiBaseUrl() + path);
}

void ApiManager::applyQuery(QUrl &url, const QMap<QString, QString> &query)
{
    if (query.isEmpty())
        return;
    // Ascending key order (the map's), every reserved character encoded.
    QByteArray encoded;
    for (auto it = query.cbegin(); it != query.cend(); ++it) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value());
    }
    url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
}

bool ApiManager::isApiOrigin(const QUrl &url) const
{
    const QUrl base(apiBaseUrl());
    if (!base.isValid() || base.host().isEmpty())
        return false;
    const auto defaultPort = [](const QUrl &u) {
        const QString scheme = u.scheme().toLower();
        return u.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
    };
    return url.scheme().compare(base.scheme(), Qt::CaseInsensitive) == 0
           && url.host().compare(base.host(), Qt::CaseInsensitive) == 0 && defaultPort(url) == defaultPort(base);
}

void ApiManager::applyBearer(QNetworkRequest &request) const
{
    // The session token and the device id go to the API origin only.
    const QString token = authToken();
    if (token.isEmpty() || !isApiOrigin(request.url()))
        return;
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (!request.hasRawHeader("X-Device-Id")) {
        const QString deviceId = DeviceIdManager::instance()->deviceId();
        if (!deviceId.isEmpty())
            request.setRawHeader("X-Device-Id", deviceId.toUtf8());
    }
}

void ApiManager::applyTraceId(QNetworkRequest &request) const
{
    if (!request.hasRawHeader("X-Trace-Id") && !m_traceContexts.isEmpty())
        request.setRawHeader("X-Trace-Id", m_traceContexts.constLast().traceId.toUtf8());
}

void ApiManager::applyRedirectPolicy(QNetworkRequest &request) const
{
    // Never from HTTPS to HTTP; a request that carries credentials follows no
    // redirect to another origin, so they cannot travel there.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         request.hasRawHeader("Authorization") ? QNetworkRequest::SameOriginRedirectPolicy
                                                               : QNetworkRequest::NoLessSafeRedirectPolicy);
}

void ApiManager::applyBaseHeaders(QNetworkRequest &request, const QByteArray &contentType, int timeoutMs,
                                  bool withAuth, const QMap<QString, QString> &headers) const
{
    request.setRawHeader("Content-Type", contentType);
    request.setRawHeader("User-Agent", "Corvantis Desktop Client");
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(scaled(timeoutMs));
    if (withAuth)
        applyBearer(request);
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
}

void ApiManager::applyClosingHeaders(QNetworkRequest &request) const
{
    if (!request.hasRawHeader("X-App-Version"))
        request.setRawHeader("X-App-Version", appVersion().toUtf8());
    applyRedirectPolicy(request);
}

// ---------------------------------------------------------------------------
// Sending

ApiManager::PendingRequest ApiManager::endpointRecord(PendingRequest::Kind kind, ApiEndpoint endpoint,
                                                      HttpMethod method)
{
    PendingRequest record;
    record.kind = kind;
    record.requestId = nextRequestId();
    record.endpoint = endpoint;
    record.method = method;
    record.path = endpointPath(endpoint);
    record.retryPolicyKey = endpoint;
    return record;
}

ApiManager::RequestId ApiManager::sendRequest(ApiEndpoint endpoint, HttpMethod method, const QJsonObject &body,
                                              const QMap<QString, QString> &headers,
                                              const QMap<QString, QString> &query)
{
    PendingRequest record = endpointRecord(PendingRequest::EndpointRequest, endpoint, method);
    record.body = body;
    record.headers = headers;
    record.query = query;
    QNetworkReply *reply = dispatch(record);
    return reply ? record.requestId : 0;
}

QNetworkReply *ApiManager::sendRawRequest(const QString &pathOrUrl, HttpMethod method, const QJsonObject &body,
                                          const QMap<QString, QString> &headers,
                                          const QMap<QString, QString> &query, bool track, int timeoutMs,
                                          ApiEndpoint retryPolicyKey, bool withAuth)
{
    PendingRequest record;
    record.kind = PendingRequest::RawRequest;
    record.requestId = track ? nextRequestId() : 0;
    record.endpoint = Raw;
    record.method = method;
    record.body = body;
    record.headers = headers;
    record.query = query;
    record.path = pathOrUrl;
    record.rawPath = pathOrUrl;
    record.timeoutMs = timeoutMs;
    record.withAuth = withAuth;
    record.retryPolicyKey = retryPolicyKey;
    if (!track) {
        QNetworkRequest request;
        return dispatchRaw(record, request);
    }
    return dispatch(record);
}

QNetworkReply *ApiManager::sendFormRequest(const QString &path, const QMap<QString, QString> &fields,
                                           const QMap<QString, QString> &headers,
                                           const QMap<QString, QString> &query, bool withAuth)
{
    QUrl url = pathUrl(path);
    applyQuery(url, query);
    QNetworkRequest request(url);
    applyBaseHeaders(request, "application/x-www-form-urlencoded", 15000, withAuth, headers);
    applyClosingHeaders(request);

    QByteArray form;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        if (!form.isEmpty())
            form += '&';
        form += QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value());
    }
    return m_network->post(request, form);
}

ApiManager::RequestId ApiManager::uploadImage(ApiEndpoint endpoint, const QString &fieldName,
                                              const QByteArray &fileData, const QString &fileName,
                                              const QString &contentType)
{
    if (fileData.isEmpty()) {
        emit networkError(tr("图片数据为空"));
        return 0;
    }
    PendingRequest record = endpointRecord(PendingRequest::SingleUpload, endpoint, Post);
    record.isMultipart = true;
    record.fieldName = fieldName;
    record.fileData = fileData;
    record.fileName = fileName;
    record.contentType = contentType;
    return dispatch(record) ? record.requestId : 0;
}

ApiManager::RequestId ApiManager::uploadImagesBatch(ApiEndpoint endpoint, const QStringList &fileNames,
                                                    const QList<QByteArray> &fileData)
{
    if (fileNames.size() != fileData.size()) {
        qCritical().noquote() << QStringLiteral("ApiManager::uploadImagesBatch - ApiManager: 文件名数量与文件数据数量不匹配");
        emit networkError(tr("文件名数量与文件数据数量不匹配"));
        return 0;
    }
    if (fileNames.size() > 20) {
        qCritical().noquote()
            << QStringLiteral("ApiManager::uploadImagesBatch - ApiManager: 批量上传文件数量超过限制（最多20个）");
        emit networkError(tr("批量上传文件数量超过限制（最多20个）"));
        return 0;
    }
    PendingRequest record = endpointRecord(PendingRequest::BatchUpload, endpoint, Post);
    record.isMultipart = true;
    record.batchFileNames = fileNames;
    record.batchFileData = fileData;
    return dispatch(record) ? record.requestId : 0;
}

ApiManager::RequestId ApiManager::requestCaptchaImage(const QString &captchaId, const QString &sessionId, int width,
                                                      int height, int fontSize)
{
    PendingRequest record = endpointRecord(PendingRequest::CaptchaRequest, Captcha, Get);
    record.retryPolicyKey = Raw;
    record.query.insert(QStringLiteral("id"), captchaId);
    if (width > 0)
        record.query.insert(QStringLiteral("w"), QString::number(width));
    if (height > 0)
        record.query.insert(QStringLiteral("h"), QString::number(height));
    if (fontSize > 0)
        record.query.insert(QStringLiteral("fs"), QString::number(fontSize));
    // A fresh value every time, so that no cache answers.
    record.query.insert(QStringLiteral("r"), QString::number(QDateTime::currentMSecsSinceEpoch()));
    if (!sessionId.isEmpty())
        record.headers.insert(QStringLiteral("Sid"), sessionId);
    return dispatch(record) ? record.requestId : 0;
}

QNetworkReply *ApiManager::dispatch(PendingRequest &record)
{
    QNetworkRequest request;
    QNetworkReply *reply = nullptr;
    switch (record.kind) {
    case PendingRequest::EndpointRequest:
        reply = dispatchEndpoint(record, request);
        break;
    case PendingRequest::RawRequest:
        reply = dispatchRaw(record, request);
        break;
    case PendingRequest::SingleUpload:
    case PendingRequest::BatchUpload:
        reply = dispatchUpload(record, request);
        break;
    case PendingRequest::CaptchaRequest:
        reply = dispatchCaptcha(record, request);
        break;
    }
    if (!reply)
        return nullptr;
    record.traceId = QString::fromUtf8(request.rawHeader("X-Trace-Id"));
    record.traceOperation = m_traceContexts.isEmpty() ? QString() : m_traceContexts.constLast().operation;
    track(reply, record, record.totalStartTime);
    return reply;
}

QNetworkReply *ApiManager::post(const PendingRequest &record, QNetworkRequest &request, const QByteArray &data)
{
    if (mayRepeat(record, QNetworkReply::RemoteHostClosedError))
        return m_network->post(request, data);
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    request.setHeader(QNetworkRequest::ContentLengthHeader, data.size());
    auto *body = new SingleSendBody(data, nullptr);
    QNetworkReply *reply = m_network->post(request, body);
    if (reply)
        body->setParent(reply);
    else
        delete body;
    return reply;
}

QNetworkReply *ApiManager::dispatchEndpoint(PendingRequest &record, QNetworkRequest &request)
{
    QUrl url = endpointUrl(record.endpoint);
    applyQuery(url, record.query);
    request.setUrl(url);
    applyBaseHeaders(request, "application/json; charset=utf-8", endpointTimeoutMs(record.endpoint),
                     !endpointSkipsToken(record.endpoint), record.headers);
    if (endpointCarriesIdent(record.endpoint)) {
        if (!request.hasRawHeader("X-App-Ident"))
            request.setRawHeader("X-App-Ident", "velmorit");
        if (!request.hasRawHeader("X-Product"))
            request.setRawHeader("X-Product", "tivra");
    }
    applyTraceId(request);
    applyClosingHeaders(request);

    QNetworkReply *reply = nullptr;
    const QJsonDocument document(record.body);
    switch (record.method) {
    case Get:
        reply = m_network->get(request);
        break;
    case Post:
        reply = post(record, request, document.toJson(QJsonDocument::Compact));
        break;
    case Put:
        reply = m_network->put(request, document.toJson(QJsonDocument::Indented));
        break;
    case Delete:
        reply = m_network->sendCustomRequest(request, "DELETE", document.toJson(QJsonDocument::Indented));
        break;
    }
    if (!reply) {
        qCritical().noquote() << QStringLiteral("ApiManager::sendRequest - ApiManager: 无法创建网络请求，方法: %1 URL: %2")
                                     .arg(int(record.method))
                                     .arg(LogRedaction::redactedUrl(url));
        emit networkError(tr("无法创建网络请求"));
    }
    return reply;
}

QNetworkReply *ApiManager::dispatchRaw(PendingRequest &record, QNetworkRequest &request)
{
    const QString &pathOrUrl = record.rawPath;
    QUrl url = pathOrUrl.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
                       || pathOrUrl.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)
                   ? QUrl(pathOrUrl)
                   : pathUrl(pathOrUrl);
    applyQuery(url, record.query);
    request.setUrl(url);
    applyBaseHeaders(request, "application/json; charset=utf-8", record.timeoutMs > 0 ? record.timeoutMs : 15000,
                     record.withAuth, record.headers);
    applyTraceId(request);
    applyClosingHeaders(request);

    const QByteArray json = QJsonDocument(record.body).toJson(QJsonDocument::Compact);
    switch (record.method) {
    case Get:
        return m_network->get(request);
    case Post:
        return post(record, request, json);
    case Put:
        return m_network->put(request, json);
    case Delete:
        return m_network->sendCustomRequest(request, "DELETE", json);
    }
    return nullptr;
}

namespace {

std::function<void()> g_uploadBodyObserver; // tests: told on the thread that builds a body

// The multipart body of one upload: a single file, or the files of a batch
// each followed by its name.
QByteArray multipartBody(bool batch, const QByteArray &boundary, const QString &fieldName, const QString &fileName,
                         const QString &contentType, const QByteArray &fileData, const QStringList &batchNames,
                         const QList<QByteArray> &batchData)
{
    if (g_uploadBodyObserver)
        g_uploadBodyObserver();
    const QByteArray crlf = "\r\n";
    QByteArray body;
    if (!batch) {
        body.reserve(fileData.size() + 512);
        body += "--" + boundary + crlf;
        body += "Content-Disposition: form-data; name=\"" + fieldName.toUtf8() + "\"; filename=\""
                + fileName.toUtf8() + "\"" + crlf;
        body += "Content-Type: " + contentType.toUtf8() + crlf;
        body += crlf;
        body += fileData + crlf;
        body += "--" + boundary + "--" + crlf;
        return body;
    }
    qsizetype size = boundary.size() + 8;
    for (int i = 0; i < batchNames.size(); ++i)
        size += batchData.at(i).size() + 2 * batchNames.at(i).size() + 2 * boundary.size() + 256;
    body.reserve(size);
    for (int i = 0; i < batchNames.size(); ++i) {
        const QByteArray name = batchNames.at(i).toUtf8();
        body += "--" + boundary + crlf;
        body += "Content-Disposition: form-data; name=\"images[]\"; filename=\"" + name + "\"" + crlf;
        body += "Content-Type: image/jpeg" + crlf;
        body += crlf + batchData.at(i) + crlf;
        body += "--" + boundary + crlf;
        body += "Content-Disposition: form-data; name=\"file_names[" + QByteArray::number(i) + "]\"" + crlf;
        body += crlf + name + crlf;
    }
    body += "--" + boundary + "--" + crlf;
    return body;
}

} // namespace

void ApiManager::setUploadBodyObserverForTesting(std::function<void()> observer)
{
    g_uploadBodyObserver = std::move(observer);
}

QNetworkReply *ApiManager::dispatchUpload(PendingRequest &record, QNetworkRequest &request)
{
    const bool batch = record.kind == PendingRequest::BatchUpload;
    // A new boundary for every attempt, retries included.
    const QByteArray boundary = multipartBoundary();
    // A large body (a batch of pictures holds up to 16 MiB) is put together
    // on a pool thread while this thread's event loop goes on; it is built
    // before the request so that nothing the wait lets run comes between
    // the request's headers and its sending. The caller gets this request's
    // id only once it is sent, and matches its reply by that id.
    qsizetype payload = record.fileData.size();
    for (const QByteArray &data : std::as_const(record.batchFileData))
        payload += data.size();
    auto build = [batch, boundary, fieldName = record.fieldName, fileName = record.fileName,
                  contentType = record.contentType, fileData = record.fileData, names = record.batchFileNames,
                  data = record.batchFileData] {
        return multipartBody(batch, boundary, fieldName, fileName, contentType, fileData, names, data);
    };
    const QByteArray body = payload >= kOffThreadParseBytes ? waitForWorker(std::move(build)) : build();

    request.setUrl(pathUrl(endpointPath(record.endpoint)));
    applyBearer(request);
    if (!batch)
        request.setRawHeader("Accept", "application/json");
    applyTraceId(request);
    request.setRawHeader("X-App-Version", appVersion().toUtf8());
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    // An upload that stops making progress ends as a failure instead of
    // leaving its caller waiting for ever.
    request.setTransferTimeout(scaled(kUploadStallTimeoutMs));
    applyRedirectPolicy(request);

    QNetworkReply *reply = m_network->post(request, body);
    if (!reply)
        emit networkError(batch ? tr("无法创建批量multipart网络请求") : tr("无法创建multipart网络请求"));
    return reply;
}

QNetworkReply *ApiManager::dispatchCaptcha(PendingRequest &record, QNetworkRequest &request)
{
    QUrl url = pathUrl(endpointPath(Captcha));
    applyQuery(url, record.query);
    request.setUrl(url);
    request.setRawHeader("User-Agent", "Corvantis Desktop Client");
    request.setRawHeader("Accept", "image/*");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Cache-Control", "no-cache, no-store, must-revalidate");
    request.setRawHeader("Pragma", "no-cache");
    request.setRawHeader("Expires", "0");
    const QString sessionId = record.headers.value(QStringLiteral("Sid"));
    if (!sessionId.isEmpty())
        request.setRawHeader("Sid", sessionId.toUtf8());
    request.setTransferTimeout(scaled(15000));
    QNetworkReply *reply = m_network->get(request);
    if (!reply) {
        qWarning().noquote() << QStringLiteral("ApiManager::requestCaptchaImage - ApiManager: 无法创建验证码请求");
        emit networkError(tr("无法创建验证码请求"));
    }
    return reply;
}

void ApiManager::track(QNetworkReply *reply, PendingRequest &record, qint64 totalStartTime)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    record.totalStartTime = totalStartTime > 0 ? totalStartTime : now;
    reply->setProperty("requestId", QVariant::fromValue<RequestId>(record.requestId));
    m_pendingRequests.insert(reply, record);

    if (record.kind == PendingRequest::CaptchaRequest) {
        connect(reply, &QNetworkReply::finished, this, [this, reply] { onCaptchaReplyFinished(reply); });
        return;
    }
    reply->setProperty("startTime", now);
    reply->setProperty("totalStartTime", record.totalStartTime);
    reply->setProperty("endpoint", int(record.endpoint));
    reply->setProperty("httpMethod", methodName(record.method));
    reply->setProperty("traceId", record.traceId);
    reply->setProperty("traceOperation", record.traceOperation);
    if (record.kind == PendingRequest::SingleUpload)
        reply->setProperty("fileName", record.fileName);
    if (record.kind == PendingRequest::BatchUpload) {
        reply->setProperty("isBatchUpload", true);
        reply->setProperty("fileCount", qint64(record.batchFileNames.size()));
    }
    connect(reply, &QNetworkReply::finished, this, &ApiManager::onReplyFinished);
    // The body is taken in as it arrives, a bounded piece at a time, into
    // room reserved for the announced length: gathering a whole-library
    // body in one piece at the end held the GUI thread for hundreds of
    // milliseconds (copies and first touches of fresh memory).
    reply->setReadBufferSize(kReadBufferBytes);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        QByteArray &body = m_replyBodies[reply];
        if (body.isEmpty()) {
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (length > 0 && length <= kMaxReservedBodyBytes)
                body.reserve(length);
        }
        body += reply->readAll();
    });
    connect(reply, &QObject::destroyed, this, [this, reply] { m_replyBodies.remove(reply); });

    if (record.kind == PendingRequest::EndpointRequest && record.endpoint == AiRecommend) {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        QPointer<QNetworkReply> guarded(reply);
        connect(timer, &QTimer::timeout, this, [this, guarded, timer] {
            if (guarded && m_pendingRequests.contains(guarded.data()) && guarded->isRunning())
                guarded->abort();
            m_abortTimers.remove(guarded.data());
            timer->deleteLater();
        });
        m_abortTimers.insert(reply, timer);
        timer->start(scaled(kAiRecommendAbortMs));
    }
}

// ---------------------------------------------------------------------------
// Replies

QString ApiManager::networkErrorText(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
        return tr("服务器拒绝连接，请稍后重试");
    case QNetworkReply::RemoteHostClosedError:
        return tr("服务器连接中断，请稍后重试");
    case QNetworkReply::HostNotFoundError:
        return tr("无法连接到服务器，请检查网络连接");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return tr("网络连接超时，请稍后重试");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return tr("网络连接异常，请检查网络设置");
    case QNetworkReply::UnknownNetworkError:
        return tr("网络错误，请检查网络连接");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return tr("代理服务器连接失败，请检查代理设置");
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::AuthenticationRequiredError:
        return tr("身份验证失败，请重新登录");
    case QNetworkReply::ContentNotFoundError:
        return tr("请求的资源不存在");
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
        return tr("协议错误，请联系技术支持");
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
        return tr("服务器暂时不可用，请稍后重试");
    case QNetworkReply::UnknownServerError:
        return tr("服务器错误，请稍后重试");
    default:
        return tr("网络连接失败，请检查网络连接后重试");
    }
}

bool ApiManager::shouldRetry(QNetworkReply::NetworkError error, int httpStatus, ApiEndpoint policyKey) const
{
    if (!retryPolicyFor(policyKey).enabled)
        return false;
    if (isTransportError(error))
        return true;
    if (httpStatus <= 0)
        return false;
    return httpStatus == 429 || (httpStatus >= 500 && httpStatus <= 599);
}

int ApiManager::computeRetryDelay(int retryCount, ApiEndpoint policyKey)
{
    static std::mt19937 generator{std::random_device{}()};
    const RetryPolicy policy = retryPolicyFor(policyKey);
    double exact = policy.baseDelayMs * std::pow(policy.backoffFactor, retryCount);
    int delay = exact >= double(policy.maxDelayMs) ? policy.maxDelayMs : int(exact);
    const int jitter = delay >= 8 ? delay / 4 : 1;
    std::uniform_int_distribution<int> spread(-jitter, jitter);
    delay += spread(generator);
    return qMax(delay, policy.baseDelayMs);
}

bool ApiManager::mayRepeat(const PendingRequest &record, QNetworkReply::NetworkError error) const
{
    // These failures happen before a byte of the request has left.
    if (error == QNetworkReply::ConnectionRefusedError || error == QNetworkReply::HostNotFoundError)
        return true;
    if (record.method != Post)
        return true;   // GET, PUT and DELETE may be repeated
    if (!record.body.value(QStringLiteral("client_request_id")).toString().isEmpty())
        return true;   // the server answers a repeat from its first reply
    return isRepeatablePost(record);
}

QByteArray ApiManager::takeBody(QNetworkReply *reply)
{
    QByteArray body = m_replyBodies.take(reply);
    if (reply->bytesAvailable() > 0)
        body += reply->readAll();
    return body;
}

void ApiManager::onReplyFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    handleReply(reply);
}

void ApiManager::handleReply(QNetworkReply *reply)
{
    if (QTimer *abortTimer = m_abortTimers.take(reply)) {
        abortTimer->stop();
        abortTimer->deleteLater();
    }
    const bool hasRecord = m_pendingRequests.contains(reply);
    const PendingRequest record = m_pendingRequests.value(reply);
    const ApiEndpoint endpoint = hasRecord ? record.endpoint : ApiEndpoint(reply->property("endpoint").toInt());
    const bool raw = hasRecord ? record.kind == PendingRequest::RawRequest : endpoint == Raw;
    // Session state is only read from the API's own replies.
    const bool fromApi = isApiOrigin(reply->url());

    Outcome outcome;
    outcome.requestId = record.requestId;
    outcome.endpoint = endpoint;
    outcome.path = !record.path.isEmpty() ? record.path : reply->url().path(QUrl::FullyDecoded);
    outcome.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    outcome.networkError = replyError(reply);
    outcome.retries = record.retryCount;
    outcome.fromApiOrigin = fromApi;

    if (outcome.networkError == QNetworkReply::NoError) {
        QByteArray body = takeBody(reply);
        if (hasRecord && !raw && endpoint != Login && body.size() >= kOffThreadParseBytes) {
            parseOffThread(reply, record, std::move(body), outcome);
            return;
        }
        QString parseError;
        if (hasRecord && !raw && record.listUnparsed) {
            readBody(std::move(body), &record.listPath, &outcome, &parseError);
            completeReply(reply, record, hasRecord, outcome, QByteArray(), parseError);
            return;
        }
        outcome.envelope = parseEnvelope(body, &parseError);
        completeReply(reply, record, hasRecord, outcome, body, parseError);
        return;
    }

    // A network error, HTTP error statuses included.
    const QNetworkReply::NetworkError code = outcome.networkError;
    if (hasRecord && retryPolicyFor(record.retryPolicyKey).enabled && isTransportError(code)) {
        scheduleRetry(reply);
        return;
    }
    const QByteArray body = takeBody(reply);
    QString parseError;
    outcome.envelope = parseEnvelope(body, &parseError);
    outcome.error = envelopeMessage(outcome.envelope, networkErrorText(code));
    if (raw)
        logRawDiagnostics(reply, record, body, parseError, true);
    m_pendingRequests.remove(reply);
    emit networkError(outcome.error);
    finish(outcome, record.kind);

    if (endpoint != Login && fromApi) {
        if (!outcome.envelope.isEmpty()) {
            const bool expired = code == QNetworkReply::AuthenticationRequiredError || outcome.code(0) == 401;
            if (isDeviceKicked(outcome.envelope)) {
                emit deviceKickedByOther(outcome.envelope.value(QStringLiteral("msg")).toString());
                emit authenticationExpired();
            } else if (expired) {
                emit authenticationExpired();
            }
        } else if (code == QNetworkReply::AuthenticationRequiredError) {
            emit authenticationExpired();
        }
    }
    reply->deleteLater();
}

// The rest of a reply that arrived without a transport error, once its body
// is parsed.
void ApiManager::completeReply(QNetworkReply *reply, const PendingRequest &record, bool hasRecord, Outcome outcome,
                               const QByteArray &body, const QString &parseError)
{
    const ApiEndpoint endpoint = outcome.endpoint;
    const bool raw = hasRecord ? record.kind == PendingRequest::RawRequest : endpoint == Raw;
    const bool fromApi = outcome.fromApiOrigin;
    const int status = outcome.httpStatus;
    bool checkStatus = true;
    bool checkDevice = !outcome.envelope.isEmpty();

    if (raw) {
        const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        const bool fileResponse = status == 200
                                  && (contentType.contains(QLatin1String("application/zip"))
                                      || contentType.contains(QLatin1String("application/octet-stream"))
                                      || contentType.contains(QLatin1String("application/x-zip-compressed"))
                                      || outcome.path.contains(QLatin1String("batch-download")));
        if (fileResponse)
            checkStatus = false;
        else
            logRawDiagnostics(reply, record, body, parseError, false);
    } else if (endpoint == Login) {
        if (status == 200) {
            const int code = outcome.code(-1);
            const QJsonValue msg = outcome.envelope.value(QStringLiteral("msg"));
            if (code == 1 || code == 200) {
                const QString token =
                    outcome.envelope.value(QStringLiteral("data")).toObject().value(QStringLiteral("token")).toString();
                if (token.isEmpty()) {
                    emit apiError(200, msg.isString() ? msg.toString() : tr("登录失败：缺少令牌"));
                } else {
                    setAuthToken(token);
                    emit loginSuccess(outcome.envelope);
                }
            } else {
                emit apiError(200, msg.isString() ? msg.toString() : tr("登录失败"));
            }
        }
        checkStatus = status >= 400;
        checkDevice = false;
    }

    if (checkStatus && status >= 400) {
        if (hasRecord && shouldRetry(QNetworkReply::NoError, status, record.retryPolicyKey)
            && mayRepeat(record, QNetworkReply::NoError)) {
            scheduleRetry(reply);
            return;
        }
        outcome.error = envelopeMessage(outcome.envelope, QStringLiteral("HTTP Error %1").arg(status));
        emit apiError(status, outcome.error);
        if (status == 401 && endpoint != Login && fromApi)
            emit authenticationExpired();
        if (endpoint == Login)
            checkDevice = false;
    }
    if (checkDevice && fromApi && endpoint != Login && isDeviceKicked(outcome.envelope)) {
        emit deviceKickedByOther(outcome.envelope.value(QStringLiteral("msg")).toString());
        emit authenticationExpired();
    }
    m_pendingRequests.remove(reply);
    finish(outcome, record.kind);
    reply->deleteLater();
}

// Large bodies (whole-library downloads) are parsed on a pool thread, so the
// GUI thread does not stand still for them. The request stays in flight
// meanwhile: an abort in between still ends it silently.
void ApiManager::parseOffThread(QNetworkReply *reply, const PendingRequest &record, QByteArray body, Outcome outcome)
{
    const RequestId requestId = record.requestId;
    const QList<QByteArray> listPath = record.listUnparsed ? record.listPath : QList<QByteArray>();
    using Parsed = QPair<Outcome, QString>;
    auto *watcher = new QFutureWatcher<Parsed>(this);
    connect(watcher, &QFutureWatcher<Parsed>::finished, this, [this, watcher, reply, requestId]() {
        Parsed parsed = watcher->result();
        watcher->deleteLater();
        const auto it = m_pendingRequests.constFind(reply);
        if (it == m_pendingRequests.constEnd() || it->requestId != requestId)
            return;   // given up by its caller meanwhile
        // A copy: completing the reply removes its entry from the map.
        const PendingRequest record = it.value();
        completeReply(reply, record, true, std::move(parsed.first), QByteArray(), parsed.second);
    });
    watcher->setFuture(QtConcurrent::run([body = std::move(body), outcome = std::move(outcome), listPath]() mutable {
        QString parseError;
        readBody(std::move(body), listPath.isEmpty() ? nullptr : &listPath, &outcome, &parseError);
        return Parsed(std::move(outcome), parseError);
    }));
}

void ApiManager::readBody(QByteArray body, const QList<QByteArray> *listPath, Outcome *outcome, QString *parseError)
{
    if (listPath && !listPath->isEmpty()) {
        JsonListReader::Span span;
        const QList<QByteArrayView> path(listPath->cbegin(), listPath->cend());
        if (JsonListReader::locate(body, path, &span)) {
            // The envelope without its list: null in the list's place.
            QByteArray rest;
            rest.reserve(body.size() - (span.end - span.begin) + 4);
            rest.append(body.constData(), span.begin);
            rest.append("null");
            rest.append(body.constData() + span.end, body.size() - span.end);
            QString restError;
            outcome->envelope = parseEnvelope(rest, &restError);
            if (restError.isEmpty()) {
                outcome->listText = std::move(body);
                outcome->listSpan = span;
                return;
            }
        }
    }
    outcome->envelope = parseEnvelope(body, parseError);
}

void ApiManager::finish(const Outcome &outcome, PendingRequest::Kind kind)
{
    emit requestCompleted(outcome);
    const QList<QPair<QPointer<QObject>, Callback>> callbacks = m_callbacks.take(outcome.requestId);
    for (const auto &entry : callbacks) {
        if (entry.first)
            entry.second(outcome);
    }
    if (kind == PendingRequest::CaptchaRequest)
        return;
    const int status = outcome.reportedStatus();
    emit requestFinished(outcome.endpoint, status, outcome.envelope, outcome.error);
    if (kind == PendingRequest::RawRequest && !outcome.path.isEmpty())
        emit rawRequestFinished(outcome.path, status, outcome.envelope, outcome.error);
}

void ApiManager::scheduleRetry(QNetworkReply *reply)
{
    if (!reply || !m_pendingRequests.contains(reply)) {
        qWarning().noquote() << QStringLiteral("ApiManager::scheduleRetry - [Retry] scheduleRetry: 无效的reply或请求信息不存在");
        return;
    }
    const PendingRequest record = m_pendingRequests.value(reply);
    const RetryPolicy policy = retryPolicyFor(record.retryPolicyKey);
    const bool repeatable = mayRepeat(record, replyError(reply));
    if (policy.maxRetries > record.retryCount && repeatable) {
        const int delay = computeRetryDelay(record.retryCount, record.retryPolicyKey);
        qInfo().noquote() << QStringLiteral("ApiManager::scheduleRetry - [Retry] endpoint=%1 attempt=%2/%3 delayMs=%4 error=%5")
                                 .arg(int(record.endpoint))
                                 .arg(record.retryCount + 1)
                                 .arg(policy.maxRetries)
                                 .arg(delay)
                                 .arg(int(replyError(reply)));
        emit requestRetrying(record.endpoint, record.retryCount + 1, policy.maxRetries, delay);
        auto it = m_pendingRequests.find(reply);
        if (it == m_pendingRequests.end())
            return;
        if (it->retryTimer)
            it->retryTimer->deleteLater();
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);  // never earlier than the delay
        timer->setProperty("originalReply", QVariant::fromValue<QObject *>(reply));
        connect(timer, &QTimer::timeout, this, &ApiManager::onRetryTimerTimeout);
        it->retryTimer = timer;
        timer->start(delay);
        return;
    }
    if (!repeatable && policy.maxRetries > record.retryCount) {
        qWarning().noquote() << QStringLiteral("ApiManager::scheduleRetry - [Retry] endpoint=%1 not repeated: the "
                                               "request may have reached the server (error %2)")
                                    .arg(int(record.endpoint))
                                    .arg(int(replyError(reply)));
    }
    emit requestRetryFailed(record.endpoint, record.retryCount, tr("达到最大重试次数"));
    QString text = reply->errorString().isEmpty() ? tr("达到最大重试次数") : reply->errorString();
    if (replyError(reply) != QNetworkReply::NoError)
        text = networkErrorText(replyError(reply));

    Outcome outcome;
    outcome.requestId = record.requestId;
    outcome.endpoint = record.endpoint;
    outcome.path = !record.path.isEmpty() ? record.path : reply->url().path(QUrl::FullyDecoded);
    outcome.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    outcome.networkError = replyError(reply) != QNetworkReply::NoError ? replyError(reply) : QNetworkReply::UnknownServerError;
    outcome.error = text;
    outcome.retries = record.retryCount;
    outcome.fromApiOrigin = isApiOrigin(reply->url());
    m_pendingRequests.remove(reply);
    emit networkError(text);
    finish(outcome, record.kind);
    reply->deleteLater();
}

void ApiManager::onRetryTimerTimeout()
{
    auto *timer = qobject_cast<QTimer *>(sender());
    if (!timer)
        return;
    auto *reply = qobject_cast<QNetworkReply *>(timer->property("originalReply").value<QObject *>());
    if (!reply || !m_pendingRequests.contains(reply)) {
        qWarning().noquote() << QStringLiteral("ApiManager::onRetryTimerTimeout - [Retry] 重试定时器超时，但找不到原始请求信息");
        timer->deleteLater();
        return;
    }
    PendingRequest record = m_pendingRequests.take(reply);
    record.retryCount += 1;
    record.retryTimer = nullptr;
    const qint64 totalStart = reply->property("totalStartTime").toLongLong();
    reply->deleteLater();
    timer->deleteLater();
    resendRequest(record, totalStart);
}

void ApiManager::resendRequest(PendingRequest record, qint64 totalStartTime)
{
    // The same request again, under the same id, with the trace id it had.
    const bool pushed = !record.traceId.isEmpty();
    if (pushed)
        pushTraceContext(record.traceId, record.traceOperation);
    record.totalStartTime = totalStartTime;
    QNetworkReply *reply = dispatch(record);
    if (pushed)
        popTraceContext();
    if (!reply) {
        Outcome outcome;
        outcome.requestId = record.requestId;
        outcome.endpoint = record.endpoint;
        outcome.path = record.path;
        outcome.networkError = QNetworkReply::UnknownNetworkError;
        outcome.error = tr("无法创建网络请求");
        outcome.retries = record.retryCount;
        finish(outcome, record.kind);
    }
}

void ApiManager::onCaptchaReplyFinished(QNetworkReply *reply)
{
    if (!reply) {
        qWarning().noquote() << QStringLiteral("ApiManager::onCaptchaReplyFinished - ApiManager: 验证码响应为空");
        return;
    }
    const PendingRequest record = m_pendingRequests.take(reply);
    Outcome outcome;
    outcome.requestId = record.requestId;
    outcome.endpoint = Captcha;
    outcome.path = endpointPath(Captcha);
    outcome.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    outcome.networkError = reply->error();
    outcome.fromApiOrigin = isApiOrigin(reply->url());

    if (reply->error() != QNetworkReply::NoError) {
        outcome.error = networkErrorText(reply->error());
        qWarning().noquote() << QStringLiteral("ApiManager::onCaptchaReplyFinished - ApiManager: 验证码请求失败: %1")
                                    .arg(outcome.error);
        emit networkError(outcome.error);
    } else if (outcome.httpStatus != 200) {
        outcome.error = tr("验证码请求失败，HTTP状态: %1").arg(outcome.httpStatus);
        qWarning().noquote() << QStringLiteral("ApiManager::onCaptchaReplyFinished - ApiManager: %1").arg(outcome.error);
        emit networkError(outcome.error);
    } else {
        outcome.imageData = reply->readAll();
        if (outcome.imageData.isEmpty()) {
            outcome.error = tr("验证码图片数据为空");
            qWarning().noquote() << QStringLiteral("ApiManager::onCaptchaReplyFinished - ApiManager: 验证码图片数据为空");
            emit networkError(outcome.error);
        } else {
            emit captchaReceived(record.query.value(QStringLiteral("id")), outcome.imageData);
        }
    }
    finish(outcome, PendingRequest::CaptchaRequest);
    reply->deleteLater();
}

void ApiManager::logRawDiagnostics(QNetworkReply *reply, const PendingRequest &record, const QByteArray &body,
                                   const QString &parseError, bool networkFailure) const
{
    const auto quoted = [](const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); };
    QStringList parts;
    parts << (networkFailure ? QStringLiteral("ApiManager::onReplyFinished - [ApiManager-RawDiag] network error")
                             : QStringLiteral("ApiManager::onReplyFinished - [ApiManager-RawDiag] response"));
    parts << QStringLiteral("method=") + quoted(methodName(record.method));
    parts << QStringLiteral("path=") + quoted(LogRedaction::redactedUrl(QUrl(record.path)));
    parts << QStringLiteral("url=") + quoted(LogRedaction::redactedUrl(reply->url()));
    parts << QStringLiteral("httpStatus=%1").arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    if (networkFailure) {
        parts << QStringLiteral("qtError=%1").arg(int(reply->error()));
        QString errorString = reply->errorString();
        errorString.replace(reply->url().toString(), LogRedaction::redactedUrl(reply->url()));
        parts << QStringLiteral("qtErrorString=") + quoted(errorString);
    }
    parts << QStringLiteral("contentType=") + quoted(reply->header(QNetworkRequest::ContentTypeHeader).toString());
    parts << QStringLiteral("redirectTarget=")
                 + quoted(LogRedaction::redactedUrl(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl()));
    if (!networkFailure)
        parts << QStringLiteral("bodySize=%1").arg(body.size());
    parts << QStringLiteral("jsonParseError=") + quoted(parseError);
    parts << QStringLiteral("bodyPreview=") + quoted(LogRedaction::bodyPreview(body, 500));
    const QString line = parts.join(QLatin1Char(' '));
    if (networkFailure)
        qWarning().noquote() << line;
    else
        qInfo().noquote() << line;
}
