#pragma once

#include <QByteArray>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>

// The program's requests to the cloud AI service: reading a conversation from
// a screenshot of a chat window, finding unread conversations in a screenshot
// of a chat list, and letting the service choose among candidate scripts or
// write replies for a customer message.
//
// Every operation is static and synchronous: it blocks the calling worker
// thread until the reply has arrived, failed, timed out or been cancelled.
// Never call them on the GUI thread. Each call builds its own network access
// manager, event loop and timers on the calling thread and destroys them
// before it returns; only the API base URL and the session token are read
// from ApiManager, so screenshots go nowhere but the signed-in account's own
// API origin, and no redirect takes them (or the token) elsewhere.
//
// Nothing here writes the token, a screenshot or a chat text to the log: log
// lines carry sizes, counts, platform keys and error texts only.
//
// Cancellation: a caller that may supersede a request passes a pointer to its
// own atomic counter and the value the counter had when the request began;
// while the request runs the counter is looked at every 50 ms and, once it
// has moved on, the request is aborted and fails with kCancelledText. The
// caller owns the counter and must keep it alive until the call returns.
class VisionExtractClient
{
public:
    using CancelToken = std::atomic<qint64>;

    // One message of a conversation read from a screenshot.
    struct ChatMessage
    {
        QString role;  // "self" (the agent) or "peer" (the customer), as the service names it
        QString text;
    };

    // What the service read from a chat window. Default-constructed (all
    // fields empty) when nothing was read; every failure returns that.
    struct ChatContextResult
    {
        QString chatTitle;
        QList<ChatMessage> messages;   // screen order; role and text both non-empty
        QStringList customerMessages;  // the customer messages the service picked out
        QString fullContext;           // one line per message, labelled "[我方]" / "[对方]"

        // Something was read: messages, customer messages or a non-blank context.
        bool isUsable() const;
    };

    // One unread conversation found in a chat-list screenshot. Pixel fields
    // are in the coordinates of the image that was sent (the screenshot
    // itself unless it was scaled down); normalised fields are fractions of
    // that image's width and height.
    struct UnreadSessionCandidate
    {
        QString title;
        QString unreadCountText;
        int unreadCount = -1;                  // only when the reply gave a whole number
        QRect rowRect = QRect(-1, -1, 0, 0);
        QPoint clickPoint = QPoint(-1, -1);
        QRectF rowRectNorm;
        QPointF clickPointNorm;
        bool isSystemSession = false;
        double confidence = 0.0;
        QString reason;
    };

    VisionExtractClient() = delete;

    // ---- the public operations -------------------------------------------

    // Reads the conversation of a chat window's screenshot. platform: the
    // caller's lower-case client key ("qq", "wechat", ...), may be empty.
    static ChatContextResult extractChatContext(const QImage &image, const QString &platform,
                                                QString *errorMessage = nullptr,
                                                const CancelToken *cancelToken = nullptr,
                                                qint64 expectedToken = 0);

    // Reads the customer messages of a chat window's screenshot as plain
    // texts. fullContext and fallbackReply are written only on success and
    // only with non-empty texts.
    static QStringList extractMessages(const QImage &image, const QString &platform,
                                       QString *errorMessage = nullptr, QString *fullContext = nullptr,
                                       QString *fallbackReply = nullptr,
                                       const CancelToken *cancelToken = nullptr, qint64 expectedToken = 0);

    // Finds the conversations with unread messages in a chat-list screenshot,
    // in the reply's order. An empty list without an error text: nothing
    // unread, or cancelled before the request was sent.
    static QList<UnreadSessionCandidate> detectUnreadSessions(const QImage &image, const QString &platform,
                                                              const QStringList &exclusionTitles,
                                                              QString *errorMessage = nullptr,
                                                              QRect *conversationListRect = nullptr,
                                                              const CancelToken *cancelToken = nullptr,
                                                              qint64 expectedToken = 0);

    // Asks the service which candidate answers the customer message best, or,
    // when allowed, for replies of its own. Candidates are objects {"id": the
    // script's local id, "content": its plain text}. On success the map holds
    // every key of the reply's "data", with "match_id" (int, 0: none chosen),
    // "content" (text) and "generated_replies" (list of texts) always present;
    // on failure it is empty and the reason is in errorMessage.
    // The chosen id is the service's word only: callers accept it only when it
    // is one of the ids they sent.
    static QVariantMap matchScript(const QString &customerMessage, const QJsonArray &candidateScripts,
                                   const QString &platform, QString *errorMessage = nullptr,
                                   bool allowGeneratedFallback = false, int generatedReplyCount = 1,
                                   const QString &chatContext = QString(), const QString &featureKey = QString(),
                                   const CancelToken *cancelToken = nullptr, qint64 expectedToken = 0);

    // ---- the readers of the service's replies -----------------------------
    // Outside input: each takes a reply's root object (the "data" member
    // holds what was read) and keeps only what makes sense.

    // The conversation of an extract-chat-context reply.
    static ChatContextResult readChatContextReply(const QJsonObject &root);
    // The unread conversations of a detect-unread-sessions reply, in its
    // order; the conversation list's rectangle goes to conversationListRect.
    static QList<UnreadSessionCandidate> readUnreadSessionsReply(const QJsonObject &root,
                                                                 QRect *conversationListRect = nullptr);
    // matchScript's map from an auto-reply reply and the candidates sent.
    static QVariantMap readMatchReply(const QJsonObject &root, const QJsonArray &candidateScripts);

    // ---- the request frame the operations share ---------------------------

    // The API base URL without a trailing "/": ApiManager's, else ServerConfig's.
    static QString resolveApiBaseUrl();

    // The value of the "X-Corvantis-IM-Platform" header: letters and digits
    // (any script), "_" and "-", at most 64 characters, UTF-8; empty when
    // nothing usable remains.
    static QByteArray sanitizePlatformHeader(const QString &platform);

    // The screenshot as JPEG of quality 85, scaled into 2048 x 2048 (aspect
    // kept) when its longer side is above 2048.
    static bool encodeScreenshotJpeg(const QImage &image, QByteArray *out, QString *errorMessage = nullptr);

    // {"x","y","w","h"} as a rectangle; missing x/y read -1, missing w/h 0.
    static QRect rectFromJson(const QJsonObject &object);

    // POSTs body as compact JSON to base + path and waits for the reply on
    // the calling thread. True: a reply without network error whose "code"
    // is 1 or 200; its whole root object is stored in replyRoot. False: the
    // reason in errorMessage (when given), replyRoot untouched.
    static bool postJson(const QString &path, const QJsonObject &body, int timeoutMs, QJsonObject *replyRoot,
                         QString *errorMessage, const QByteArray &platformHeader = QByteArray(),
                         const CancelToken *cancelToken = nullptr, qint64 expectedToken = 0);

    // ---- constants ---------------------------------------------------------

    static constexpr int kMatchTimeoutMs = 30000;
    static constexpr int kVisionTimeoutMs = 45000;
    static constexpr int kCancelPollMs = 50;
    static constexpr int kMaxImageSide = 2048;
    static constexpr int kJpegQuality = 85;

    static const char *const kTimeoutText;         // "网络超时"
    static const char *const kCancelledText;       // "已取消（新扫描已开始）"
    static const char *const kSessionExpiredText;  // "登录已过期，请重新登录"
    static const char *const kNoSessionText;       // "未登录或 Token 无效"

    // The error of a request refused for its session (HTTP 401: the error
    // is always kSessionExpiredText, and ApiManager is told, which leads to
    // the sign-in) or not sent for want of one (kNoSessionText, also as
    // matchScript translates it).
    static bool isSessionError(const QString &error);

    // Multiplies every operation's time-out (tests shorten the waits); 1 by
    // default, values of 0 or below restore 1. Applies to calls that start
    // afterwards, on any thread.
    static void setTimeScale(double scale);
    static int scaledTimeout(int timeoutMs);
};

Q_DECLARE_METATYPE(VisionExtractClient::ChatMessage)
Q_DECLARE_METATYPE(VisionExtractClient::ChatContextResult)
Q_DECLARE_METATYPE(VisionExtractClient::UnreadSessionCandidate)
