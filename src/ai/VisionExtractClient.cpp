#include "ai/VisionExtractClient.h"

#include "cloud/ApiManager.h"
#include "core/ServerConfig.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <cmath>
#include <memory>

const char *const VisionExtractClient::kTimeoutText = "网络超时";
const char *const VisionExtractClient::kCancelledText = "已取消（新扫描已开始）";
const char *const VisionExtractClient::kSessionExpiredText = "登录已过期，请重新登录";
const char *const VisionExtractClient::kNoSessionText = "未登录或 Token 无效";

namespace {

std::atomic<double> s_timeScale{1.0};

void setError(QString *errorMessage, const QString &text)
{
    if (errorMessage)
        *errorMessage = text;
}

bool cancelRequested(const VisionExtractClient::CancelToken *token, qint64 expected)
{
    return token && token->load(std::memory_order_acquire) != expected;
}

// The session token of the signed-in account; empty when nobody is.
QString sessionToken()
{
    ApiManager *api = ApiManager::instance();
    return api ? api->authToken() : QString();
}

QString imageSizeText(const QImage &image)
{
    return QStringLiteral("%1x%2").arg(image.width()).arg(image.height());
}

// The body of a screenshot request: the JPEG in standard Base64 and its format.
QJsonObject screenshotBody(const QByteArray &jpeg)
{
    return QJsonObject{{QStringLiteral("screenshot"), QString::fromLatin1(jpeg.toBase64())},
                       {QStringLiteral("image_format"), QStringLiteral("jpeg")}};
}

QString trimmedString(const QJsonObject &object, const QString &key)
{
    return object.value(key).toString().trimmed();
}

// The texts of a JSON array, trimmed, blanks and non-strings dropped, in order.
QStringList nonBlankTexts(const QJsonValue &value)
{
    QStringList texts;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &item : array) {
        const QString text = item.toString().trimmed();
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts;
}

QString httpErrorText(int status, const QString &networkText)
{
    if (status == 400)
        return QStringLiteral("请求异常，请稍后重试或联系技术支持");
    if (status == 403)
        return QStringLiteral("无权限使用该功能");
    if (status >= 500)
        return QStringLiteral("AI 服务暂时不可用，请稍后重试");
    if (status <= 0)
        return networkText.isEmpty() ? QStringLiteral("网络异常或超时，请检查网络后重试") : networkText;
    return QStringLiteral("请求失败，请稍后重试");
}

// The trimmed "msg" of a JSON object body; empty when there is none.
QString bodyMessage(const QByteArray &body)
{
    if (body.isEmpty())
        return QString();
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return QString();
    return doc.object().value(QStringLiteral("msg")).toString().trimmed();
}

} // namespace

bool VisionExtractClient::isSessionError(const QString &error)
{
    return error == QString::fromUtf8(kSessionExpiredText) || error == QString::fromUtf8(kNoSessionText)
           || error == QCoreApplication::translate("VisionExtractClient", kNoSessionText);
}

bool VisionExtractClient::ChatContextResult::isUsable() const
{
    return !messages.isEmpty() || !customerMessages.isEmpty() || !fullContext.trimmed().isEmpty();
}

void VisionExtractClient::setTimeScale(double scale)
{
    s_timeScale.store(scale > 0 ? scale : 1.0);
}

int VisionExtractClient::scaledTimeout(int timeoutMs)
{
    return qMax(1, int(std::lround(timeoutMs * s_timeScale.load())));
}

// ---------------------------------------------------------------- the frame --

QString VisionExtractClient::resolveApiBaseUrl()
{
    QString base;
    if (ApiManager *api = ApiManager::instance())
        base = api->apiBaseUrl();
    if (base.isEmpty())
        base = ServerConfig::instance()->apiBaseUrl();
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QByteArray VisionExtractClient::sanitizePlatformHeader(const QString &platform)
{
    const QString trimmed = platform.trimmed();
    QString kept;
    kept.reserve(trimmed.size());
    for (const QChar c : trimmed) {
        const ushort u = c.unicode();
        const bool asciiOk = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                             || u == '_' || u == '-';
        if (asciiOk || (u > 0x7F && c.isLetterOrNumber()))
            kept.append(c);
    }
    if (kept.isEmpty())
        return QByteArray();
    return kept.left(64).toUtf8();
}

bool VisionExtractClient::encodeScreenshotJpeg(const QImage &image, QByteArray *out, QString *errorMessage)
{
    const auto fail = [&] {
        setError(errorMessage, QStringLiteral("截图转 JPEG 失败"));
        return false;
    };
    if (!out || image.isNull())
        return fail();
    QImage sent = image;
    if (qMax(image.width(), image.height()) > kMaxImageSide)
        sent = image.scaled(kMaxImageSide, kMaxImageSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QBuffer buffer(out);
    if (!buffer.open(QIODevice::WriteOnly) || !sent.save(&buffer, "JPEG", kJpegQuality) || out->isEmpty())
        return fail();
    return true;
}

QRect VisionExtractClient::rectFromJson(const QJsonObject &object)
{
    return QRect(object.value(QStringLiteral("x")).toInt(-1), object.value(QStringLiteral("y")).toInt(-1),
                 object.value(QStringLiteral("w")).toInt(0), object.value(QStringLiteral("h")).toInt(0));
}

bool VisionExtractClient::postJson(const QString &path, const QJsonObject &body, int timeoutMs,
                                   QJsonObject *replyRoot, QString *errorMessage, const QByteArray &platformHeader,
                                   const CancelToken *cancelToken, qint64 expectedToken)
{
    // A request cancelled before it starts is never sent.
    if (cancelRequested(cancelToken, expectedToken)) {
        setError(errorMessage, QString::fromUtf8(kCancelledText));
        return false;
    }
    const QString base = resolveApiBaseUrl();
    const QString token = sessionToken();
    if (base.isEmpty()) {
        setError(errorMessage, QStringLiteral("API 地址未配置"));
        return false;
    }
    if (token.isEmpty()) {
        setError(errorMessage, QString::fromUtf8(kNoSessionText));
        return false;
    }

    QNetworkRequest request(QUrl(base + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("User-Agent", "Corvantis Desktop Client");
    request.setRawHeader("X-App-Ident", "velmorit");
    request.setRawHeader("X-Product", "tivra");
    request.setRawHeader("Authorization", QStringLiteral("Bearer %1").arg(token).toUtf8());
    if (!platformHeader.isEmpty())
        request.setRawHeader("X-Corvantis-IM-Platform", platformHeader);
    // The screenshot and the token go to the API origin and nowhere else.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(timeoutMs);

    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)),
        [](QNetworkReply *r) {
            if (r)
                r->deleteLater();
        });
    if (!reply) {
        setError(errorMessage, QStringLiteral("无法创建网络请求"));
        return false;
    }

    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer cancelPoll;
    bool cancelled = false;
    if (cancelToken) {
        QObject::connect(&cancelPoll, &QTimer::timeout, reply.get(), [&] {
            if (!reply->isFinished() && cancelRequested(cancelToken, expectedToken)) {
                cancelled = true;
                reply->abort();
            }
        });
        cancelPoll.start(kCancelPollMs);
    }
    deadline.start(timeoutMs);
    if (!reply->isFinished())
        loop.exec();
    cancelPoll.stop();

    const bool timedOut = !deadline.isActive();
    deadline.stop();
    const QNetworkReply::NetworkError error = reply->error();
    if (cancelled || (error == QNetworkReply::OperationCanceledError && cancelRequested(cancelToken, expectedToken))) {
        setError(errorMessage, QString::fromUtf8(kCancelledText));
        return false;
    }
    // Our own deadline, or the transfer time-out that ends the reply at the
    // same moment: both are the request's time-out.
    if (timedOut || (!reply->isFinished())
        || error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        reply->abort();
        setError(errorMessage, QString::fromUtf8(kTimeoutText));
        return false;
    }

    const QByteArray replyBody = reply->readAll();
    if (error != QNetworkReply::NoError) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 401 || error == QNetworkReply::AuthenticationRequiredError) {
            // The session is over, whatever the body says: the program's one
            // way of handling that (the sign-in) starts from ApiManager.
            setError(errorMessage, QString::fromUtf8(kSessionExpiredText));
            if (ApiManager *api = ApiManager::instance())
                api->reportSessionRefused(token);
            return false;
        }
        if (errorMessage) {
            const QString serverText = bodyMessage(replyBody);
            *errorMessage = !serverText.isEmpty() ? serverText : httpErrorText(status, reply->errorString());
        }
        return false;
    }

    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(replyBody, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        setError(errorMessage, QStringLiteral("服务响应格式异常"));
        return false;
    }
    const QJsonObject root = doc.object();
    const QJsonValue codeValue = root.value(QStringLiteral("code"));
    const int code = codeValue.isDouble() ? codeValue.toInt() : 0;
    if (code == 1 || code == 200) {
        if (replyRoot)
            *replyRoot = root;
        return true;
    }
    const QJsonValue msg = root.value(QStringLiteral("msg"));
    setError(errorMessage, msg.isString() ? msg.toString() : QStringLiteral("请求失败，请稍后重试"));
    return false;
}

// ------------------------------------------------------------ vision reads --

VisionExtractClient::ChatContextResult VisionExtractClient::extractChatContext(const QImage &image,
                                                                               const QString &platform,
                                                                               QString *errorMessage,
                                                                               const CancelToken *cancelToken,
                                                                               qint64 expectedToken)
{
    const QString tag = QStringLiteral("[VisionExtract][extractChatContext]");
    if (image.isNull()) {
        qWarning().noquote() << tag << "image_null platform=" + platform;
        setError(errorMessage, QCoreApplication::translate("VisionExtractClient", "无法获取聊天信息窗口"));
        return {};
    }
    if (cancelRequested(cancelToken, expectedToken)) {
        setError(errorMessage, QString::fromUtf8(kCancelledText));
        return {};
    }
    QByteArray jpeg;
    if (!encodeScreenshotJpeg(image, &jpeg)) {
        qWarning().noquote() << tag << "jpeg_encode_failed platform=" + platform << "image=" + imageSizeText(image);
        setError(errorMessage, QCoreApplication::translate("VisionExtractClient", "聊天信息处理失败，请重试"));
        return {};
    }
    if (sessionToken().isEmpty()) {
        qWarning().noquote() << tag << "no_token platform=" + platform;
        setError(errorMessage, QString::fromUtf8(kNoSessionText));
        return {};
    }

    QJsonObject body = screenshotBody(jpeg);
    body.insert(QStringLiteral("platform"), platform);
    QJsonObject root;
    if (!postJson(QStringLiteral("/api/v1/ai/vision/extract-chat-context"), body,
                  scaledTimeout(kVisionTimeoutMs), &root, errorMessage, sanitizePlatformHeader(platform),
                  cancelToken, expectedToken)) {
        qWarning().noquote() << tag << "request_failed platform=" + platform << "image=" + imageSizeText(image)
                             << "jpegBytes=" + QString::number(jpeg.size())
                             << "error=" + (errorMessage ? *errorMessage : QString());
        return {};
    }

    const ChatContextResult result = readChatContextReply(root);

    qInfo().noquote() << tag << "response_ok platform=" + platform << "image=" + imageSizeText(image)
                      << "jpegBytes=" + QString::number(jpeg.size())
                      << "messages=" + QString::number(result.messages.size())
                      << "customerMsgs=" + QString::number(result.customerMessages.size())
                      << "contextChars=" + QString::number(result.fullContext.size())
                      << "titleChars=" + QString::number(result.chatTitle.size())
                      << "usable=" + QString::fromLatin1(result.isUsable() ? "true" : "false");
    return result;
}

QStringList VisionExtractClient::extractMessages(const QImage &image, const QString &platform,
                                                 QString *errorMessage, QString *fullContext,
                                                 QString *fallbackReply, const CancelToken *cancelToken,
                                                 qint64 expectedToken)
{
    if (image.isNull()) {
        qWarning().noquote() << "[VisionExtractClient] 截图为空";
        return {};
    }
    QByteArray jpeg;
    if (!encodeScreenshotJpeg(image, &jpeg, errorMessage)) {
        qWarning().noquote() << "[VisionExtractClient] 截图转 JPEG 失败";
        return {};
    }
    if (sessionToken().isEmpty()) {
        qWarning().noquote() << "[VisionExtractClient] 未登录或 Token 无效";
        // The log tag stays in the log; the user sees the plain text.
        setError(errorMessage, QString::fromUtf8(kNoSessionText));
        return {};
    }

    QJsonObject body = screenshotBody(jpeg);
    if (!platform.isEmpty())
        body.insert(QStringLiteral("platform"), platform);
    QJsonObject root;
    if (!postJson(QStringLiteral("/api/v1/ai/vision/extract-messages"), body, scaledTimeout(kVisionTimeoutMs),
                  &root, errorMessage, sanitizePlatformHeader(platform), cancelToken, expectedToken))
        return {};

    const QJsonObject data = root.value(QStringLiteral("data")).toObject();
    const QString context = trimmedString(data, QStringLiteral("full_context"));
    const QString fallback = trimmedString(data, QStringLiteral("fallback_reply"));
    if (fullContext && !context.isEmpty())
        *fullContext = context;
    if (fallbackReply && !fallback.isEmpty())
        *fallbackReply = fallback;
    return nonBlankTexts(data.value(QStringLiteral("messages")));
}

QList<VisionExtractClient::UnreadSessionCandidate> VisionExtractClient::detectUnreadSessions(
    const QImage &image, const QString &platform, const QStringList &exclusionTitles, QString *errorMessage,
    QRect *conversationListRect, const CancelToken *cancelToken, qint64 expectedToken)
{
    if (image.isNull()) {
        setError(errorMessage, QStringLiteral("截图为空"));
        return {};
    }
    if (cancelRequested(cancelToken, expectedToken))
        return {};
    QByteArray jpeg;
    if (!encodeScreenshotJpeg(image, &jpeg, errorMessage))
        return {};
    if (sessionToken().isEmpty()) {
        setError(errorMessage, QString::fromUtf8(kNoSessionText));
        return {};
    }

    QJsonObject body = screenshotBody(jpeg);
    body.insert(QStringLiteral("platform"), platform);
    if (!exclusionTitles.isEmpty())
        body.insert(QStringLiteral("exclusion_titles"), QJsonArray::fromStringList(exclusionTitles));
    QJsonObject root;
    if (!postJson(QStringLiteral("/api/v1/ai/vision/detect-unread-sessions"), body,
                  scaledTimeout(kVisionTimeoutMs), &root, errorMessage, sanitizePlatformHeader(platform),
                  cancelToken, expectedToken))
        return {};

    return readUnreadSessionsReply(root, conversationListRect);
}

// ------------------------------------------------------------- arbitration --

QVariantMap VisionExtractClient::matchScript(const QString &customerMessage, const QJsonArray &candidateScripts,
                                             const QString &platform, QString *errorMessage,
                                             bool allowGeneratedFallback, int generatedReplyCount,
                                             const QString &chatContext, const QString &featureKey,
                                             const CancelToken *cancelToken, qint64 expectedToken)
{
    if (customerMessage.trimmed().isEmpty()) {
        setError(errorMessage, QCoreApplication::translate("VisionExtractClient", "客户消息不能为空"));
        return {};
    }
    if (candidateScripts.isEmpty() && !allowGeneratedFallback) {
        setError(errorMessage, QCoreApplication::translate("VisionExtractClient", "候选话术为空"));
        return {};
    }
    if (sessionToken().isEmpty()) {
        setError(errorMessage, QCoreApplication::translate("VisionExtractClient", "未登录或 Token 无效"));
        return {};
    }

    QJsonObject body{{QStringLiteral("customer_message"), customerMessage},
                     {QStringLiteral("candidate_scripts"), candidateScripts},
                     {QStringLiteral("allow_generated_fallback"), allowGeneratedFallback}};
    if (!platform.isEmpty())
        body.insert(QStringLiteral("platform_id"), platform);
    const QString context = chatContext.trimmed();
    if (!context.isEmpty())
        body.insert(QStringLiteral("chat_context"), context);
    if (generatedReplyCount != 1)
        body.insert(QStringLiteral("generated_reply_count"), qBound(0, generatedReplyCount, 5));
    if (featureKey.trimmed().toLower() == QLatin1String("ai_recommend"))
        body.insert(QStringLiteral("feature_key"), QStringLiteral("ai_recommend"));

    QJsonObject root;
    if (!postJson(QStringLiteral("/api/v1/ai/auto-reply"), body, scaledTimeout(kMatchTimeoutMs), &root,
                  errorMessage, sanitizePlatformHeader(platform), cancelToken, expectedToken)) {
        if (errorMessage && errorMessage->isEmpty())
            *errorMessage = QCoreApplication::translate("VisionExtractClient", "仲裁失败");
        return {};
    }

    const QVariantMap map = readMatchReply(root, candidateScripts);

    const auto diag = [&](const char *key) {
        const QString value = map.value(QString::fromLatin1(key)).toString();
        return QStringLiteral("%1=%2").arg(QString::fromLatin1(key), value.isEmpty() ? QStringLiteral("-") : value);
    };
    qInfo().noquote() << "[VisionExtract][matchScript] match_id=" + map.value(QStringLiteral("match_id")).toString()
                      << "contentChars=" + QString::number(map.value(QStringLiteral("content")).toString().size())
                      << "generatedReplyCount="
                             + QString::number(map.value(QStringLiteral("generated_replies")).toList().size())
                      << diag("arbitration_llm_provider") << diag("arbitration_llm_env");
    return map;
}

// ----------------------------------------------------------- reply readers --

VisionExtractClient::ChatContextResult VisionExtractClient::readChatContextReply(const QJsonObject &root)
{
    const QJsonObject data = root.value(QStringLiteral("data")).toObject();
    ChatContextResult result;
    result.chatTitle = trimmedString(data, QStringLiteral("chat_title"));
    result.fullContext = trimmedString(data, QStringLiteral("full_context"));
    const QJsonArray messages = data.value(QStringLiteral("messages")).toArray();
    for (const QJsonValue &item : messages) {
        const QJsonObject object = item.toObject();
        ChatMessage message{trimmedString(object, QStringLiteral("role")),
                            trimmedString(object, QStringLiteral("text"))};
        if (!message.role.isEmpty() && !message.text.isEmpty())
            result.messages.append(message);
    }
    result.customerMessages = nonBlankTexts(data.value(QStringLiteral("customer_messages")));
    return result;
}

QList<VisionExtractClient::UnreadSessionCandidate>
VisionExtractClient::readUnreadSessionsReply(const QJsonObject &root, QRect *conversationListRect)
{
    const QJsonObject data = root.value(QStringLiteral("data")).toObject();
    if (conversationListRect)
        *conversationListRect = rectFromJson(data.value(QStringLiteral("conversation_list_rect")).toObject());

    QList<UnreadSessionCandidate> candidates;
    const QJsonArray sessions = data.value(QStringLiteral("unread_sessions")).toArray();
    for (const QJsonValue &item : sessions) {
        const QJsonObject o = item.toObject();
        UnreadSessionCandidate c;
        c.title = trimmedString(o, QStringLiteral("title"));
        if (c.title.isEmpty())
            continue;
        c.unreadCountText = trimmedString(o, QStringLiteral("unread_count_text"));
        const QJsonValue count = o.value(QStringLiteral("unread_count"));
        if (count.isDouble()) {
            const double n = count.toDouble();
            // A whole number only; a fraction says nothing trustworthy.
            if (std::isfinite(n) && n == std::floor(n) && std::fabs(n) <= 1e9)
                c.unreadCount = int(n);
        }
        if (o.contains(QStringLiteral("row_rect")))
            c.rowRect = rectFromJson(o.value(QStringLiteral("row_rect")).toObject());
        const QJsonObject click = o.value(QStringLiteral("click_point")).toObject();
        c.clickPoint = QPoint(click.value(QStringLiteral("x")).toInt(-1), click.value(QStringLiteral("y")).toInt(-1));
        const QJsonObject rowNorm = o.value(QStringLiteral("row_rect_norm")).toObject();
        c.rowRectNorm = QRectF(rowNorm.value(QStringLiteral("x")).toDouble(0), rowNorm.value(QStringLiteral("y")).toDouble(0),
                               rowNorm.value(QStringLiteral("w")).toDouble(0), rowNorm.value(QStringLiteral("h")).toDouble(0));
        const QJsonObject clickNorm = o.value(QStringLiteral("click_point_norm")).toObject();
        c.clickPointNorm = QPointF(clickNorm.value(QStringLiteral("x")).toDouble(0),
                                   clickNorm.value(QStringLiteral("y")).toDouble(0));
        c.isSystemSession = o.value(QStringLiteral("is_system_session")).toBool(false);
        c.confidence = o.value(QStringLiteral("confidence")).toDouble(0);
        c.reason = trimmedString(o, QStringLiteral("reason"));
        candidates.append(c);
    }
    return candidates;
}

QVariantMap VisionExtractClient::readMatchReply(const QJsonObject &root, const QJsonArray &candidateScripts)
{
    const QJsonObject data = root.value(QStringLiteral("data")).toObject();
    QVariantMap map = data.toVariantMap();

    QVariantList replies;
    const QJsonValue rawReplies = data.value(QStringLiteral("generated_replies"));
    if (rawReplies.isArray()) {
        replies = rawReplies.toArray().toVariantList();
    } else if (rawReplies.isString()) {
        // Some service versions send the list as a JSON text.
        const QJsonDocument inner = QJsonDocument::fromJson(rawReplies.toString().toUtf8());
        if (inner.isArray())
            replies = inner.array().toVariantList();
    } else {
        replies = rawReplies.toVariant().toList();
    }

    const QString contentKey = QStringLiteral("content");
    if (!map.contains(contentKey))
        map.insert(contentKey, QString());
    else if (!map.value(contentKey).canConvert<QString>())
        map.insert(contentKey, QString::fromUtf8(QJsonDocument(QJsonArray{data.value(contentKey)})
                                                     .toJson(QJsonDocument::Compact)
                                                     .mid(1)
                                                     .chopped(1)));

    const QString idKey = QStringLiteral("match_id");
    if (!map.contains(idKey))
        map.insert(idKey, 0);
    // The chosen id is taken only when it names one of the candidates sent:
    // a wrong or hostile reply must not bring up any other local row.
    if (const int matchId = map.value(idKey).toInt(); matchId > 0) {
        QSet<int> sentIds;
        for (const QJsonValue &candidate : candidateScripts)
            sentIds.insert(candidate.toObject().value(QStringLiteral("id")).toInt());
        if (!sentIds.contains(matchId)) {
            qWarning().noquote() << "[VisionExtract][matchScript] match_id_not_a_candidate id=" + QString::number(matchId);
            map.insert(idKey, 0);
        }
    }

    const QString content = map.value(contentKey).toString();
    if (replies.isEmpty()) {
        if (map.value(idKey).toInt() <= 0 && !content.trimmed().isEmpty())
            replies.append(content.trimmed());
    } else if (content.trimmed().isEmpty()) {
        for (const QVariant &reply : std::as_const(replies)) {
            const QString text = reply.toString().trimmed();
            if (!text.isEmpty()) {
                map.insert(contentKey, text);
                break;
            }
        }
    }
    map.insert(QStringLiteral("generated_replies"), replies);
    return map;
}
