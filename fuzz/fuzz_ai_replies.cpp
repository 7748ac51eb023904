// The readers of the AI service's replies: the conversation read from a chat
// window (extract-chat-context), the unread conversations of a chat list with
// their titles, rectangles and click points (detect-unread-sessions), and the
// chosen script, its text and the written replies (auto-reply), where the
// chosen id must be one of the candidates sent.
// Input: candidate ids sent (comma separated) NUL reply body; the body is read
// by all three readers.

#include "ai/VisionExtractClient.h"
#include "support/FuzzSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::init(fuzzsupport::App::Core);

    const QList<QByteArray> f = fuzzsupport::fields(fuzzsupport::bytes(data, size), 2);
    QJsonArray candidates;
    QSet<int> sent;
    for (const QByteArray &id : f.at(0).split(',')) {
        const int n = id.trimmed().toInt();
        candidates.append(QJsonObject{{QStringLiteral("id"), n}, {QStringLiteral("content"), QStringLiteral("c")}});
        sent.insert(n);
    }
    const QJsonObject root = QJsonDocument::fromJson(f.size() > 1 ? f.at(1) : QByteArray()).object();

    const VisionExtractClient::ChatContextResult chat = VisionExtractClient::readChatContextReply(root);
    for (const VisionExtractClient::ChatMessage &m : chat.messages) {
        if (m.role.isEmpty() || m.text.isEmpty())
            abort();  // the reader keeps only messages with both
    }
    (void)chat.isUsable();

    QRect list;
    const QList<VisionExtractClient::UnreadSessionCandidate> unread =
        VisionExtractClient::readUnreadSessionsReply(root, &list);
    for (const VisionExtractClient::UnreadSessionCandidate &c : unread) {
        if (c.title.isEmpty())
            abort();  // a conversation without a title is dropped
        (void)c.rowRect.intersects(list);
    }

    const QVariantMap match = VisionExtractClient::readMatchReply(root, candidates);
    const int matchId = match.value(QStringLiteral("match_id")).toInt();
    if (matchId > 0 && !sent.contains(matchId))
        abort();  // a chosen id that was not sent must never get through
    if (!match.contains(QStringLiteral("content")) || !match.contains(QStringLiteral("generated_replies")))
        abort();
    return 0;
}
