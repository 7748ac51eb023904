#include "DevServer.h"
#include "RouteHelpers.h"

#include <QCryptographicHash>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QSize>

#include <memory>

// The stand-in of the cloud AI service: script arbitration and the vision
// reads. It never pretends to be smart; every answer follows from the
// request by a rule a test can work out by hand.
//
// Arbitration ("/api/v1/ai/auto-reply", and "/api/v1/ai/recommend" with the
// same body and reply): the customer message and each candidate are cut into
// tokens (runs of ASCII letters and digits, pairs of adjacent Han characters,
// a lone Han character), and the first candidate sharing the most tokens with
// the message is chosen when it shares at least the threshold (2 unless a test
// sets it). Otherwise, when generated replies are allowed, the service writes
// "【自动回复N】已收到您的消息：<first 30 characters>" replies. Markers in the
// customer message ask for the awkward answers: "[[dev:fail]]",
// "[[dev:fail-empty-msg]]", "[[dev:replies-as-string]]", "[[dev:unknown-id]]",
// "[[dev:content-only]]".
//
// Vision reads: the picture is not looked at, only checked to be a Base64
// JPEG. The answer comes from, in this order: a fixture a test registered for
// the JPEG's SHA-256 digest; a queue a test loaded for the operation and the
// request's platform key (or "*"); an empty read. Tests see what arrived
// (digest, size, platform) through /__test/vision/images; the picture itself
// is kept nowhere. Delays, hangs and HTTP errors come from the fault rules.
namespace {

using devserver::DevServer;
using devserver::Reply;
using devserver::Request;

struct AiState {
    int matchThreshold = 2;
    struct Queue {
        QJsonArray answers;
        bool repeat = false;
    };
    QHash<QString, Queue> queues;          // operation + '\n' + platform
    QHash<QString, QJsonObject> fixtures;  // operation + '\n' + sha256 ("" operation: any)
    QJsonArray images;                     // what the vision reads received
};

const QString kMarkerPattern = QStringLiteral("\\[\\[dev:[a-z-]+\\]\\]");

bool isHan(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF);
}

QSet<QString> tokensOf(const QString &input)
{
    const QString text = input.normalized(QString::NormalizationForm_KC).toLower();
    QSet<QString> tokens;
    int i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80 && c.isLetterOrNumber()) {
            int j = i;
            while (j < text.size() && text.at(j).unicode() < 0x80 && text.at(j).isLetterOrNumber())
                ++j;
            tokens.insert(text.mid(i, j - i));
            i = j;
        } else if (isHan(c)) {
            int j = i;
            while (j < text.size() && isHan(text.at(j)))
                ++j;
            if (j - i == 1)
                tokens.insert(text.mid(i, 1));
            for (int k = i; k + 1 < j; ++k)
                tokens.insert(text.mid(k, 2));
            i = j;
        } else {
            ++i;
        }
    }
    return tokens;
}

bool containsAny(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *word : words)
        if (text.contains(QString::fromUtf8(word)))
            return true;
    return false;
}

Reply arbitrate(AiState &state, const Request &request)
{
    const QJsonObject body = request.json();
    const QString rawMessage = body.value(QStringLiteral("customer_message")).toString();
    const QJsonArray candidates = body.value(QStringLiteral("candidate_scripts")).toArray();
    const bool allowGenerated = body.value(QStringLiteral("allow_generated_fallback")).toBool(false);
    const QString message = QString(rawMessage).remove(QRegularExpression(kMarkerPattern));

    if (rawMessage.trimmed().isEmpty())
        return Reply::envelope(200, 400, QStringLiteral("客户消息不能为空"));
    if (candidates.isEmpty() && !allowGenerated)
        return Reply::envelope(200, 400, QStringLiteral("候选话术为空"));
    if (candidates.size() > 50)
        return Reply::envelope(200, 400, QStringLiteral("候选话术过多"));
    for (const QJsonValue &candidate : candidates) {
        const QJsonValue id = candidate.toObject().value(QStringLiteral("id"));
        if (!id.isDouble() || id.toDouble() != double(id.toInteger()))
            return Reply::envelope(200, 400, QStringLiteral("候选话术格式错误"));
    }
    if (rawMessage.contains(QLatin1String("[[dev:fail]]")))
        return Reply::envelope(200, 500, QStringLiteral("仲裁失败：模拟故障"));
    if (rawMessage.contains(QLatin1String("[[dev:fail-empty-msg]]")))
        return Reply::envelope(200, 500, QString());

    const QSet<QString> query = tokensOf(message);
    QJsonArray scores;
    qint64 bestId = 0;
    qint64 maxId = 0;
    int bestScore = -1;
    for (const QJsonValue &value : candidates) {
        const QJsonObject candidate = value.toObject();
        const qint64 id = candidate.value(QStringLiteral("id")).toInteger();
        maxId = qMax(maxId, id);
        const QSet<QString> own = tokensOf(candidate.value(QStringLiteral("title")).toString() + QLatin1Char(' ')
                                           + candidate.value(QStringLiteral("content")).toString());
        const int score = int(QSet<QString>(query).intersect(own).size());
        scores.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("score"), score}});
        if (score > bestScore) {
            bestScore = score;
            bestId = id;
        }
    }

    qint64 matchId = 0;
    QString content;
    QJsonArray replies;
    if (!candidates.isEmpty() && bestScore >= state.matchThreshold) {
        matchId = rawMessage.contains(QLatin1String("[[dev:unknown-id]]")) ? maxId + 1000 : bestId;
    } else {
        const int count = body.contains(QStringLiteral("generated_reply_count"))
                              ? body.value(QStringLiteral("generated_reply_count")).toInt()
                              : 1;
        if (allowGenerated && count > 0) {
            const QString quoted = message.trimmed().left(30);
            for (int n = 1; n <= count; ++n)
                replies.append(QStringLiteral("【自动回复%1】已收到您的消息：%2").arg(n).arg(quoted));
            content = replies.first().toString();
        }
    }

    QJsonObject data{{QStringLiteral("match_id"), matchId},
                     {QStringLiteral("content"), content},
                     {QStringLiteral("customer_intent"),
                      containsAny(message, {"?", "？", "吗"}) ? QStringLiteral("询问") : QStringLiteral("陈述")},
                     {QStringLiteral("customer_emotion"),
                      containsAny(message, {"差", "投诉", "退款", "生气", "失望"}) ? QStringLiteral("负面")
                                                                                    : QStringLiteral("中性")},
                     {QStringLiteral("urgency"),
                      containsAny(message, {"急", "马上", "立刻", "尽快"}) ? QStringLiteral("高")
                                                                           : QStringLiteral("普通")},
                     {QStringLiteral("arbitration_llm_provider"), QStringLiteral("devserver-stub")},
                     {QStringLiteral("arbitration_llm_env"), QStringLiteral("local")},
                     {QStringLiteral("scores"), scores}};
    if (rawMessage.contains(QLatin1String("[[dev:content-only]]"))) {
        if (content.isEmpty())
            content = QStringLiteral("【自动回复】已收到您的消息：%1").arg(message.trimmed().left(30));
        data.insert(QStringLiteral("content"), content);
    } else if (rawMessage.contains(QLatin1String("[[dev:replies-as-string]]"))) {
        data.insert(QStringLiteral("content"), QString());
        data.insert(QStringLiteral("generated_replies"),
                    QString::fromUtf8(QJsonDocument(replies).toJson(QJsonDocument::Compact)));
    } else {
        data.insert(QStringLiteral("generated_replies"), replies);
    }
    return Reply::envelope(200, 200, QStringLiteral("ok"), data);
}

// Width and height from a JPEG's frame header; an invalid size when the
// bytes are not a JPEG.
QSize jpegSize(const QByteArray &bytes)
{
    const auto byteAt = [&](int i) { return quint8(bytes.at(i)); };
    if (bytes.size() < 4 || byteAt(0) != 0xFF || byteAt(1) != 0xD8)
        return QSize();
    int i = 2;
    while (i + 3 < bytes.size()) {
        if (byteAt(i) != 0xFF)
            return QSize();
        const quint8 marker = byteAt(i + 1);
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        const int length = (byteAt(i + 2) << 8) | byteAt(i + 3);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (i + 8 >= bytes.size())
                return QSize();
            return QSize((byteAt(i + 7) << 8) | byteAt(i + 8), (byteAt(i + 5) << 8) | byteAt(i + 6));
        }
        if (length < 2)
            return QSize();
        i += 2 + length;
    }
    return QSize();
}

Reply answerFrom(const QJsonObject &answer)
{
    const bool envelope = answer.contains(QStringLiteral("data")) || answer.contains(QStringLiteral("code"))
                          || answer.contains(QStringLiteral("status")) || answer.contains(QStringLiteral("msg"));
    if (!envelope)
        return Reply::envelope(200, 200, QStringLiteral("ok"), answer);
    QJsonObject body;
    for (const char *key : {"code", "msg", "data"})
        if (answer.contains(QLatin1String(key)))
            body.insert(QLatin1String(key), answer.value(QLatin1String(key)));
    if (!body.contains(QStringLiteral("code")))
        body.insert(QStringLiteral("code"), 200);
    return Reply::json(answer.value(QStringLiteral("status")).toInt(200), body);
}

QJsonObject defaultRead(const QString &operation, QSize size)
{
    if (operation == QLatin1String("extract-chat-context"))
        return QJsonObject{{QStringLiteral("chat_title"), QString()},
                           {QStringLiteral("full_context"), QString()},
                           {QStringLiteral("messages"), QJsonArray()},
                           {QStringLiteral("customer_messages"), QJsonArray()}};
    if (operation == QLatin1String("extract-messages"))
        return QJsonObject{{QStringLiteral("messages"), QJsonArray()},
                           {QStringLiteral("full_context"), QString()},
                           {QStringLiteral("fallback_reply"), QString()}};
    return QJsonObject{{QStringLiteral("unread_sessions"), QJsonArray()},
                       {QStringLiteral("conversation_list_rect"),
                        QJsonObject{{QStringLiteral("x"), 0},
                                    {QStringLiteral("y"), 0},
                                    {QStringLiteral("w"), size.width()},
                                    {QStringLiteral("h"), size.height()}}}};
}

Reply visionRead(AiState &state, const QString &operation, const Request &request)
{
    const QJsonObject body = request.json();
    const QString encoded = body.value(QStringLiteral("screenshot")).toString();
    if (encoded.isEmpty())
        return Reply::envelope(200, 400, QStringLiteral("截图为空"));
    const auto decoded = QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const QSize size = decoded ? jpegSize(*decoded) : QSize();
    if (!decoded || !size.isValid())
        return Reply::envelope(200, 400, QStringLiteral("截图数据无效"));

    const QString digest = QString::fromLatin1(QCryptographicHash::hash(*decoded, QCryptographicHash::Sha256).toHex());
    const QString platform = body.value(QStringLiteral("platform")).toString();
    state.images.append(QJsonObject{{QStringLiteral("operation"), operation},
                                    {QStringLiteral("platform"), platform},
                                    {QStringLiteral("has_platform"), body.contains(QStringLiteral("platform"))},
                                    {QStringLiteral("sha256"), digest},
                                    {QStringLiteral("jpeg"), true},
                                    {QStringLiteral("width"), size.width()},
                                    {QStringLiteral("height"), size.height()},
                                    {QStringLiteral("bytes"), int((*decoded).size())}});

    for (const QString &key : {operation + QLatin1Char('\n') + digest, QStringLiteral("\n") + digest}) {
        const auto fixture = state.fixtures.constFind(key);
        if (fixture != state.fixtures.constEnd())
            return answerFrom(fixture.value());
    }
    for (const QString &key : {operation + QLatin1Char('\n') + platform, operation + QStringLiteral("\n*")}) {
        auto queue = state.queues.find(key);
        if (queue == state.queues.end() || queue->answers.isEmpty())
            continue;
        const QJsonObject answer = queue->answers.first().toObject();
        if (queue->answers.size() > 1 || !queue->repeat)
            queue->answers.removeFirst();
        return answerFrom(answer);
    }
    return Reply::envelope(200, 200, QStringLiteral("ok"), defaultRead(operation, size));
}

bool isVisionOperation(const QString &operation)
{
    return operation == QLatin1String("extract-chat-context") || operation == QLatin1String("extract-messages")
           || operation == QLatin1String("detect-unread-sessions");
}

void setupAiServices(DevServer &server)
{
    auto state = std::make_shared<AiState>();

    for (const QString &path : {QStringLiteral("/api/v1/ai/auto-reply"), QStringLiteral("/api/v1/ai/recommend")}) {
        server.addRoute("POST", path, [&server, state](const Request &request) {
            return devserver::withJsonSession(server, request,
                                              [&](const devserver::User &) { return arbitrate(*state, request); });
        });
    }
    for (const QString &operation : {QStringLiteral("extract-chat-context"), QStringLiteral("extract-messages"),
                                    QStringLiteral("detect-unread-sessions")}) {
        server.addRoute("POST", QStringLiteral("/api/v1/ai/vision/") + operation,
                        [&server, state, operation](const Request &request) {
                            return devserver::withJsonSession(server, request, [&](const devserver::User &) {
                                return visionRead(*state, operation, request);
                            });
                        });
    }

    // {"match_threshold": n}
    server.addTestRoute("POST", QStringLiteral("/__test/ai/config"), [state](const Request &request) {
        const QJsonObject o = request.json();
        if (o.contains(QStringLiteral("match_threshold")))
            state->matchThreshold = o.value(QStringLiteral("match_threshold")).toInt(2);
        return Reply::ok(QJsonObject{{QStringLiteral("match_threshold"), state->matchThreshold}});
    });
    // {"operation", "platform" ("*": any), "answers": [data | {"status","code","msg","data"}], "repeat"}
    server.addTestRoute("POST", QStringLiteral("/__test/vision/answers"), [state](const Request &request) {
        const QJsonObject o = request.json();
        const QString operation = o.value(QStringLiteral("operation")).toString();
        if (!isVisionOperation(operation))
            return Reply::error(400, QStringLiteral("unknown vision operation"));
        AiState::Queue &queue = state->queues[operation + QLatin1Char('\n') + o.value(QStringLiteral("platform")).toString()];
        queue.answers = o.value(QStringLiteral("answers")).toArray();
        queue.repeat = o.value(QStringLiteral("repeat")).toBool(false);
        return Reply::ok();
    });
    // {"sha256": digest of the JPEG, "operation"? (absent: any), "answer": data | {"status","code","msg","data"}}
    server.addTestRoute("POST", QStringLiteral("/__test/vision/fixtures"), [state](const Request &request) {
        const QJsonObject o = request.json();
        const QString operation = o.value(QStringLiteral("operation")).toString();
        const QString digest = o.value(QStringLiteral("sha256")).toString().toLower();
        if ((!operation.isEmpty() && !isVisionOperation(operation)) || digest.size() != 64)
            return Reply::error(400, QStringLiteral("fixture needs a sha256 and a known operation"));
        state->fixtures.insert(operation + QLatin1Char('\n') + digest, o.value(QStringLiteral("answer")).toObject());
        return Reply::ok();
    });
    // Forgets queues, fixtures and received images, and restores the threshold.
    server.addTestRoute("DELETE", QStringLiteral("/__test/vision"), [state](const Request &) {
        *state = AiState();
        return Reply::ok();
    });
    server.addTestRoute("GET", QStringLiteral("/__test/vision/images"), [state](const Request &) {
        return Reply::ok(QJsonObject{{QStringLiteral("images"), state->images}});
    });
}

} // namespace

DEVSERVER_MODULE("ai-services", setupAiServices);
