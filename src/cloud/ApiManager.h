#pragma once

#include "core/JsonListReader.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QNetworkAccessManager;
class QNetworkRequest;
class QTimer;
class QUrl;

// The one client of the cloud REST service.
//
// Every cloud request of the program goes through it: it builds the URL and
// the standard headers, sends the request through one QNetworkAccessManager
// (never through a proxy), retries transport failures under per-endpoint
// policies, reads the reply envelope {code, msg, data}, notices an expired or
// taken-over session, and reports the outcome.
//
// One request, one reply. Every request the client handles itself gets a
// RequestId when it is sent; the id stays the same across retries, and the
// request's final outcome arrives exactly once, as requestCompleted(Outcome)
// carrying that id (and through whenFinished() for the caller that asked).
// A caller that waits for its reply matches the id, never "the next reply of
// endpoint N": two requests of the same endpoint may finish in any order.
// requestFinished and rawRequestFinished, which carry no identity, remain for
// listeners that only observe.
//
// The bearer token and "X-Device-Id" go only to the API origin (scheme, host
// and port of the base URL); session expiry and device take-over are only
// read from replies of that origin.
//
// Lives on the GUI thread; apiBaseUrl() and authToken() may be read from any
// thread.
class ApiManager : public QObject {
    Q_OBJECT

public:
    // Endpoint ids and their fixed paths (see the table in ApiManager.cpp).
    enum ApiEndpoint {
        Login = 0,                    // POST   /api/v1/sessions
        Logout = 1,                   // DELETE /api/v1/sessions
        RenewSession = 2,             // PUT    /api/v1/sessions
        Heartbeat = 3,                // POST   /api/v1/sessions/heartbeat
        Register = 4,                 // POST   /api/v1/users
        EmailCode = 5,                // POST   /api/v1/email-codes
        SmsCode = 6,                  // POST   /api/sms/send
        Captcha = 7,                  // GET    /api/common/captcha (requestCaptchaImage only)
        CurrentSubscription = 8,      // GET    /api/v1/subscriptions/current
        IncrementalSync = 11,         // GET    /api/v1/syncs/incremental
        CategoryGroups = 12,          // GET, POST, DELETE /api/v1/category-groups
        ConvertCategoryGroup = 13,    // POST   /api/v1/category-groups/convert
        Categories = 14,              // GET, POST, DELETE /api/v1/categories
        Scripts = 15,                 // GET    /api/v1/scripts
        SyncComplete = 16,            // POST   /api/v1/sync/complete
        SaveScripts = 17,             // POST   /api/v1/syncs/scripts
        DeleteScripts = 18,           // DELETE /api/v1/syncs/scripts
        FrequentPhrasesList = 19,     // GET    /api/v1/syncs/frequent-phrases/list
        SaveFrequentPhrases = 20,     // POST   /api/v1/syncs/frequent-phrases
        ReorderFrequentPhrases = 21,  // POST   /api/v1/syncs/frequent-phrases/reorder
        DeleteFrequentPhrases = 22,   // DELETE /api/v1/syncs/frequent-phrases
        UploadImage = 23,             // POST multipart /api/v1/syncs/images/upload
        UploadImagesBatch = 24,       // POST multipart /api/v1/syncs/images/batch-upload
        DeleteImage = 25,             // POST   /api/corvantis/sync_image/delete
        DownloadImage = 26,           // retry key of image downloads
        DownloadImagesBatch = 27,     // retry key of image archive downloads
        MoveCategory = 28,            // POST   /api/v1/categories/move
        MoveScript = 29,              // POST   /api/v1/scripts/move
        MoveBookmarkSection = 30,     // POST   /api/v1/scripts/move-bookmark-section
        CopyCategory = 31,            // POST   /api/v1/categories/copy
        SortScripts = 32,             // POST   /api/v1/syncs/scripts/batch-sort
        ColorScripts = 33,            // POST   /api/v1/syncs/scripts/batch-colors
        SortCategories = 34,          // POST   /api/v1/syncs/categories/batch-sort
        TranslationConfig = 35,
        Translate = 36,               // POST   /api/v1/translation/request
        TranslationProviders = 37,    // GET    /api/v1/translation/providers
        TranslationLanguages = 38,
        TranslateScripts = 39,        // POST   /api/v1/translation/batch-scripts
        PolishText = 41,              // POST   /api/v1/textpolish/polish
        PolishTypes = 43,
        ImportCategories = 44,        // POST   /api/v1/import/categories
        ImportScripts = 45,           // POST   /api/v1/import/scripts
        CreateShare = 46,             // POST   /api/v1/shares
        ShareCategories = 47,         // POST   /api/v1/shares/categories
        ImportShare = 48,             // POST   /api/v1/shares/import
        AppInit = 49,                 // GET    /api/common/init
        AiRecommend = 56,             // POST   /api/v1/ai/recommend (32 s abort)
        VisionExtract = 57,           // sent by the vision client, not here
        AiAutoReply = 58,             // sent by the vision client, not here
        WebLoginCode = 59,            // POST   /api/v1/auth/web-login-code
        Raw = 60,                     // a path or URL of the caller's choice
    };
    Q_ENUM(ApiEndpoint)

    // A fixed underlying type: an out-of-range value from a caller is defined
    // and reaches the "unknown method" branch.
    enum HttpMethod : int { Get = 0, Post = 1, Put = 2, Delete = 3 };
    Q_ENUM(HttpMethod)

    struct RetryPolicy {
        int maxRetries = 3;
        int baseDelayMs = 1000;
        double backoffFactor = 2.0;
        int maxDelayMs = 30000;
        bool enabled = true;
    };

    struct TraceContext {
        QString traceId;
        QString operation;
    };

    // Identity of one request, unique in the process, kept across retries.
    // 0 means "nothing was sent".
    using RequestId = quint64;

    // The final outcome of one request.
    struct Outcome {
        RequestId requestId = 0;
        ApiEndpoint endpoint = Raw;
        QString path;             // the endpoint's path, or a raw request's path or URL as given
        int httpStatus = 0;       // status line of the last reply; 0 when no HTTP reply arrived
        QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
        QJsonObject envelope;     // the reply body as an object (empty when it is not one)
        QString error;            // empty on a reply without error, else the user text
        int retries = 0;          // retries made before this outcome
        bool fromApiOrigin = true;
        QByteArray imageData;     // the captcha image; empty for every other request
        // For a request whose list is left unparsed (leaveListUnparsed): the
        // reply text and where the array it named lies in it; the
        // envelope then holds null at that place. Empty (an invalid span)
        // when the reply was parsed whole.
        QByteArray listText;
        JsonListReader::Span listSpan;

        // The envelope's "code" (fallback when missing or not a number).
        int code(int fallback = 0) const;
        // The envelope's "msg", else its "message" (empty when neither is a text).
        QString message() const;
        // The envelope's "data" object (empty when missing or not an object).
        QJsonObject data() const;
        // The rule most callers apply: HTTP 200, no error text, "code" 1 or 200.
        bool succeeded() const;
        // The value requestFinished reports as its status: -1 when the request
        // failed in transport or with an HTTP error status.
        int reportedStatus() const;
    };

    // The record of one request in flight.
    struct PendingRequest {
        enum Kind { EndpointRequest, RawRequest, SingleUpload, BatchUpload, CaptchaRequest };
        Kind kind = EndpointRequest;
        RequestId requestId = 0;
        ApiEndpoint endpoint = Raw;
        HttpMethod method = Get;
        QJsonObject body;
        QMap<QString, QString> headers;
        QMap<QString, QString> query;
        QString traceId;
        QString traceOperation;
        QString path;
        int retryCount = 0;
        QTimer *retryTimer = nullptr;
        bool isMultipart = false;
        QString fieldName;
        QByteArray fileData;
        QString fileName;
        QString contentType;
        QStringList batchFileNames;
        QList<QByteArray> batchFileData;
        QString rawPath;
        int timeoutMs = 0;
        bool withAuth = true;
        ApiEndpoint retryPolicyKey = Raw;
        qint64 totalStartTime = 0;
        bool listUnparsed = false;
        QList<QByteArray> listPath; // where that list lies (leaveListUnparsed)
    };

    using Callback = std::function<void(const Outcome &)>;

    static ApiManager *instance();

    // A client of its own (the program uses instance(); tests may build more).
    explicit ApiManager(QObject *parent = nullptr);
    ~ApiManager() override;

    QString apiBaseUrl() const;
    QString authToken() const;
    void setAuthToken(const QString &token);
    // A request sent outside this client (the AI service's blocking calls)
    // was refused for its session: the same notice as a refusal seen here,
    // authenticationExpired, on this object's thread, and only while token
    // is still the session's token (a refusal of an older session never ends
    // a newer one). Any thread.
    void reportSessionRefused(const QString &token);
    void setApiBaseUrl(const QString &url);
    static QString imagesBatchDownloadPath();
    static QString endpointPath(ApiEndpoint endpoint);

    // An endpoint request; the outcome arrives through requestCompleted and
    // requestFinished. Returns 0 when nothing could be sent.
    RequestId sendRequest(ApiEndpoint endpoint, HttpMethod method, const QJsonObject &body = QJsonObject(),
                          const QMap<QString, QString> &headers = {}, const QMap<QString, QString> &query = {});

    // A request to a path (appended to the base URL) or a full URL. With track
    // the client handles the reply like an endpoint request (id Raw, plus
    // rawRequestFinished); requestIdOf() gives its id. Without track the caller
    // owns the reply and reads it itself. Null when nothing was sent.
    // retryPolicyKey also decides whether a POST may be sent twice: only when
    // it names an endpoint whose POSTs change nothing when repeated (the image
    // downloads, for example), or when the body carries "client_request_id".
    QNetworkReply *sendRawRequest(const QString &pathOrUrl, HttpMethod method, const QJsonObject &body = QJsonObject(),
                                  const QMap<QString, QString> &headers = {}, const QMap<QString, QString> &query = {},
                                  bool track = true, int timeoutMs = 0, ApiEndpoint retryPolicyKey = Raw,
                                  bool withAuth = true);

    // A form POST whose reply the caller reads itself (no record, no signals).
    QNetworkReply *sendFormRequest(const QString &path, const QMap<QString, QString> &fields,
                                   const QMap<QString, QString> &headers = {}, const QMap<QString, QString> &query = {},
                                   bool withAuth = false);

    // Multipart uploads; handled like endpoint requests. 0 when refused.
    RequestId uploadImage(ApiEndpoint endpoint, const QString &fieldName, const QByteArray &fileData,
                          const QString &fileName, const QString &contentType);
    RequestId uploadImagesBatch(ApiEndpoint endpoint, const QStringList &fileNames, const QList<QByteArray> &fileData);

    // The captcha image; arrives through captchaReceived (failures through
    // networkError) and, with its id, through requestCompleted.
    RequestId requestCaptchaImage(const QString &captchaId, const QString &sessionId, int width, int height,
                                  int fontSize);

    // The id of a tracked raw request from the reply sendRawRequest returned.
    static RequestId requestIdOf(const QNetworkReply *reply);

    // Calls handler once with the outcome of request id, unless context is
    // destroyed first. False when id is not in flight (nothing is registered).
    bool whenFinished(RequestId id, QObject *context, Callback handler);
    // Asks that the array at path (object keys from the top of the reply) of
    // request id's reply reach the caller as text (Outcome::listText and listSpan) rather than parsed into
    // the envelope, for lists too large to hold as one document. The reply
    // is checked whole all the same: a body that is not valid JSON fails as
    // before. A reply that cannot be read that way (no such array, a key
    // given twice, a text only the full parser accepts) arrives parsed whole.
    // False when id is not in flight.
    bool leaveListUnparsed(RequestId id, const QList<QByteArray> &path = {"data", "data"});
    bool isInFlight(RequestId id) const;
    // How many requests of endpoint are in flight: sent and not yet ended,
    // or waiting to be sent again. Read-only; for callers and tests that must
    // know that no retry of an endpoint can reach the cloud any more.
    int requestsInFlight(ApiEndpoint endpoint) const;
    // The id given to the request sent last (0 before any), for a caller
    // whose request is sent by another object that keeps the id to itself.
    RequestId lastRequestId() const { return m_lastRequestId; }
    // Gives up request id: the transfer is aborted, a pending retry is not
    // sent, and no outcome is reported for it (no signal, no whenFinished
    // callback). For a caller that stopped waiting and told its user so.
    // False when id is not in flight.
    bool abortRequest(RequestId id);

    void pushTraceContext(const QString &traceId, const QString &operation);
    void popTraceContext();

    RetryPolicy retryPolicyFor(ApiEndpoint endpoint) const;
    void setRetryPolicy(ApiEndpoint endpoint, const RetryPolicy &policy);
    void removeRetryPolicy(ApiEndpoint endpoint);
    void setDefaultRetryPolicy(const RetryPolicy &policy);
    RetryPolicy defaultRetryPolicy() const;
    void setRetryEnabled(bool enabled);

    static QString networkErrorText(QNetworkReply::NetworkError code);
    bool shouldRetry(QNetworkReply::NetworkError error, int httpStatus, ApiEndpoint policyKey) const;
    int computeRetryDelay(int retryCount, ApiEndpoint policyKey);

    // Scales every time-out of the client (transfer time-outs, the upload
    // stall limit, the abort timer of AI recommendations). For tests that must
    // cross a time-out without waiting for it; 1.0 in the program.
    void setTimeScale(double scale);

    // How long an upload may go without progress before it fails.
    static constexpr int kUploadStallTimeoutMs = 60000;
    static constexpr int kAiRecommendAbortMs = 32000;

    // Tests: `observer` is called on the thread that builds each upload's
    // body (none: the seam is off).
    static void setUploadBodyObserverForTesting(std::function<void()> observer);

signals:
    void requestCompleted(const ApiManager::Outcome &outcome);
    void requestFinished(ApiManager::ApiEndpoint endpoint, int httpStatus, const QJsonObject &data,
                         const QString &error);
    void rawRequestFinished(const QString &path, int httpStatus, const QJsonObject &data, const QString &error);
    void loginSuccess(const QJsonObject &data);
    void apiError(int httpStatus, const QString &error);
    void networkError(const QString &error);
    void requestRetrying(ApiManager::ApiEndpoint endpoint, int retryCount, int maxRetries, int delayMs);
    void requestRetryFailed(ApiManager::ApiEndpoint endpoint, int totalRetries, const QString &finalError);
    void authenticationExpired();
    void deviceKickedByOther(const QString &message);
    void captchaReceived(const QString &captchaId, const QByteArray &imageData);
    void apiBaseUrlChanged(const QString &newUrl);
    // Declared for listeners of network availability; the client treats the
    // network as available and never emits them.
    void networkStatusChanged(bool isAvailable);
    void apiReachable(bool isReachable);

public slots:
    void onNetworkAccessibleChanged(int accessible);

private slots:
    void onReplyFinished();
    void onRetryTimerTimeout();
    void onCaptchaReplyFinished(QNetworkReply *reply);

private:
    QNetworkReply *dispatch(PendingRequest &record);
    QNetworkReply *post(const PendingRequest &record, QNetworkRequest &request, const QByteArray &data);
    QNetworkReply *dispatchEndpoint(PendingRequest &record, QNetworkRequest &request);
    QNetworkReply *dispatchRaw(PendingRequest &record, QNetworkRequest &request);
    QNetworkReply *dispatchUpload(PendingRequest &record, QNetworkRequest &request);
    QNetworkReply *dispatchCaptcha(PendingRequest &record, QNetworkRequest &request);
    void track(QNetworkReply *reply, PendingRequest &record, qint64 totalStartTime);
    RequestId nextRequestId();
    // A new tracked record for a request to one of the known endpoints.
    PendingRequest endpointRecord(PendingRequest::Kind kind, ApiEndpoint endpoint, HttpMethod method);

    QUrl endpointUrl(ApiEndpoint endpoint) const;
    QUrl pathUrl(const QString &path) const;
    static void applyQuery(QUrl &url, const QMap<QString, QString> &query);
    bool isApiOrigin(const QUrl &url) const;
    void applyBearer(QNetworkRequest &request) const;
    void applyTraceId(QNetworkRequest &request) const;
    void applyRedirectPolicy(QNetworkRequest &request) const;
    // Content type, agent, JSON answers, time-out, the token where wanted, then
    // the caller's own headers, which may replace any of these.
    void applyBaseHeaders(QNetworkRequest &request, const QByteArray &contentType, int timeoutMs, bool withAuth,
                          const QMap<QString, QString> &headers) const;
    // The app version unless the caller gave one, and the redirect policy last,
    // as it depends on whether the request carries credentials.
    void applyClosingHeaders(QNetworkRequest &request) const;
    int scaled(int ms) const;

    void handleReply(QNetworkReply *reply);
    QByteArray takeBody(QNetworkReply *reply);
    void completeReply(QNetworkReply *reply, const PendingRequest &record, bool hasRecord, Outcome outcome,
                       const QByteArray &body, const QString &parseError);
    void parseOffThread(QNetworkReply *reply, const PendingRequest &record, QByteArray body, Outcome outcome);
    // The envelope of a body (and its list as text when listUnparsed);
    // *parseError set when the body is not valid JSON.
    static void readBody(QByteArray body, const QList<QByteArray> *listPath, Outcome *outcome, QString *parseError);
    // Reply bodies from this size on are parsed off the GUI thread, and
    // upload bodies of pictures from this size on are built there.
    static constexpr qsizetype kOffThreadParseBytes = 256 * 1024;
    // How far the network thread reads ahead of the GUI thread, and the
    // largest announced body that room is reserved for in advance.
    static constexpr qint64 kReadBufferBytes = 512 * 1024;
    static constexpr qint64 kMaxReservedBodyBytes = 1024LL * 1024 * 1024;
    void scheduleRetry(QNetworkReply *reply);
    void resendRequest(PendingRequest record, qint64 totalStartTime);
    bool mayRepeat(const PendingRequest &record, QNetworkReply::NetworkError error) const;
    void finish(const Outcome &outcome, PendingRequest::Kind kind);
    void logRawDiagnostics(QNetworkReply *reply, const PendingRequest &record, const QByteArray &body,
                           const QString &parseError, bool networkFailure) const;

    QNetworkAccessManager *m_network = nullptr;
    mutable QMutex m_sharedLock;   // guards the two values read from other threads
    QString m_apiBaseUrl;
    QString m_authToken;
    RetryPolicy m_defaultRetryPolicy;
    QHash<int, RetryPolicy> m_retryPolicies;
    QMap<QNetworkReply *, PendingRequest> m_pendingRequests;
    QHash<RequestId, QList<QPair<QPointer<QObject>, Callback>>> m_callbacks;
    QHash<QNetworkReply *, QTimer *> m_abortTimers;
    // What each reply's body has brought so far (see takeBody).
    QHash<QNetworkReply *, QByteArray> m_replyBodies;
    QList<TraceContext> m_traceContexts;
    RequestId m_lastRequestId = 0;
    double m_timeScale = 1.0;
};

Q_DECLARE_METATYPE(ApiManager::Outcome)
