#include "autoreply/AutoReplyMatcher.h"

#include "ai/ChatMessageExtractor.h"
#include "ai/ScreenCaptureManager.h"
#include "ai/ScriptRetrievalProcessor.h"
#include "ai/VisionExtractClient.h"
#include "core/Global.h"
#include "storage/DatabaseManager.h"

#include <QDebug>
#include <QJsonObject>
#include <QSqlQuery>

namespace {

const QString kEmojiEntry = QStringLiteral("[表情]");
const QString kCustomerPrefix = QStringLiteral("[对方]");
const QString kAgentPrefix = QStringLiteral("[我方]");

bool isCoreChar(char16_t u)
{
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
           || (u >= 0x4E00 && u <= 0x9FFF);
}

QString queryOf(const QString &message)
{
    return Global::normalizeText(Global::keepAlnumAndCjk(message.trimmed()));
}

QString oneLine(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out;
}

QString noneIfEmpty(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("(无)") : text;
}

} // namespace

AutoReplyMatcher::AutoReplyMatcher(Hooks hooks)
    : m_hooks(std::move(hooks))
{
}

void AutoReplyMatcher::setCancelToken(const CancelToken *token, qint64 expected)
{
    m_cancel = token;
    m_expected = expected;
}

bool AutoReplyMatcher::isCancelled() const
{
    return m_cancel && m_cancel->load() != m_expected;
}

QVariantMap AutoReplyMatcher::arbitrate(const QString &customer, const QJsonArray &candidates,
                                        const QString &platform, QString *error, bool allowGenerated,
                                        const QString &chatContext) const
{
    if (isCancelled()) {
        *error = QString::fromUtf8(VisionExtractClient::kCancelledText);
        return {};
    }
    if (m_hooks.arbitrate)
        return m_hooks.arbitrate(customer, candidates, platform, error, allowGenerated, chatContext);
    return VisionExtractClient::matchScript(customer, candidates, platform, error, allowGenerated, 1, chatContext,
                                            QString(), m_cancel, m_expected);
}

void AutoReplyMatcher::status(const QString &key, const QString &text) const
{
    if (m_hooks.status)
        m_hooks.status(key, text);
}

Script AutoReplyMatcher::withEmoji(Script script) const
{
    if (m_hooks.appendEmoji)
        script.plainContent = m_hooks.appendEmoji(script.plainContent);
    return script;
}

Script AutoReplyMatcher::makeGeneratedScript(const QString &text) const
{
    Script script;
    script.id = 0;
    script.isTemporary = true;
    script.plainContent = text;
    return withEmoji(script);
}

// ---- rules

QStringList AutoReplyMatcher::prepareMessages(const QStringList &messages)
{
    QStringList prepared;
    QSet<QString> seen;
    for (const QString &message : messages) {
        const QString trimmed = message.trimmed();
        if (trimmed.isEmpty())
            continue;
        QString core = Global::keepAlnumAndCjk(trimmed);
        if (core.isEmpty())
            core = kEmojiEntry;
        const QString key = Global::normalizeText(core).toUpper();
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        prepared << core;
    }
    return prepared;
}

QString AutoReplyMatcher::searchFragment(const QString &query)
{
    if (query.size() < 5)
        return query;
    return query.mid(query.size() / 4, query.size() / 2);
}

QJsonArray AutoReplyMatcher::knowledgeList(int categoryId, const QSqlDatabase &db, const QString &query)
{
    QJsonArray list;
    QSet<int> ids;
    const auto add = [&](QSqlQuery &q) {
        while (q.next() && list.size() < kKnowledgeLimit) {
            const int id = q.value(0).toInt();
            if (id < 1 || ids.contains(id))
                continue;
            ids.insert(id);
            list.append(QJsonObject{{QStringLiteral("id"), id},
                                    {QStringLiteral("content"), oneLine(q.value(1).toString())}});
        }
    };
    const QString fragment = searchFragment(query);
    if (!fragment.isEmpty()) {
        // The fragment holds only letters, digits and ideographs: no wildcard
        // of the customer's can reach the pattern.
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT id, plain_content FROM scripts WHERE category_id = :cat_id AND item_type = 0 "
                                 "AND (plain_content LIKE :fuzzy OR match_keywords LIKE :fuzzy) LIMIT :limit"));
        q.bindValue(QStringLiteral(":cat_id"), categoryId);
        q.bindValue(QStringLiteral(":fuzzy"), QLatin1Char('%') + fragment + QLatin1Char('%'));
        q.bindValue(QStringLiteral(":limit"), kKnowledgeLimit);
        if (q.exec())
            add(q);
    }
    if (list.size() < kKnowledgeLimit) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT id, plain_content FROM scripts WHERE category_id = :cat_id AND item_type = 0 "
                                 "ORDER BY sort_order ASC, id ASC LIMIT :limit"));
        q.bindValue(QStringLiteral(":cat_id"), categoryId);
        q.bindValue(QStringLiteral(":limit"), kKnowledgeLimit);
        if (q.exec())
            add(q);
    }
    return list;
}

bool AutoReplyMatcher::isEmojiToolbarArtifact(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() < kArtefactMinLength)
        return false;
    for (const QChar c : trimmed) {
        if (isCoreChar(c.unicode()))
            return false;
    }
    return true;
}

QString AutoReplyMatcher::dropArtefactLines(const QString &fullContext)
{
    QStringList kept;
    for (const QString &line : fullContext.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(kCustomerPrefix) && isEmojiToolbarArtifact(line.mid(kCustomerPrefix.size()).trimmed()))
            continue;
        kept << line;
    }
    return kept.join(QLatin1Char('\n'));
}

QString AutoReplyMatcher::genericFallbackReply(const QString &serverReply)
{
    const QString trimmed = serverReply.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("在的") : trimmed;
}

// ---- task bodies

QList<Script> AutoReplyMatcher::matchFromChatMessages(int categoryId, const QStringList &messages,
                                                      const QString &context, const QString &connectionName,
                                                      bool allowGenerated) const
{
    if (messages.isEmpty())
        return {};
    const QStringList customer = ChatMessageExtractor::extractCustomerMessages(messages, kMessageLimit);
    if (customer.isEmpty())
        return {};
    QSqlDatabase db;
    if (categoryId < 1 || !DatabaseWorkerConnection::acquire(connectionName, db))
        return {};
    return matchScriptsForMessages(customer, categoryId, db, nullptr, context, QStringLiteral("qq"), allowGenerated);
}

QStringList AutoReplyMatcher::customerMessagesOfRead(const QStringList &messages, const QString &conversation)
{
    QStringList afterAgent;
    bool agentSeen = false;
    for (const QString &line : conversation.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(kAgentPrefix)) {
            agentSeen = true;
            afterAgent.clear();
        } else if (trimmed.startsWith(kCustomerPrefix)) {
            const QString text = trimmed.mid(kCustomerPrefix.size()).trimmed();
            if (!text.isEmpty())
                afterAgent << text;
        }
    }
    return agentSeen && !afterAgent.isEmpty() ? afterAgent : messages;
}

QList<Script> AutoReplyMatcher::matchReadMessages(int categoryId, const QStringList &customer, const QString &context,
                                                  const QString &connectionName, const QString &key,
                                                  bool allowGenerated) const
{
    if (customer.isEmpty() || isCancelled())
        return {};
    QSqlDatabase db;
    if (categoryId < 1 || !DatabaseWorkerConnection::acquire(connectionName, db))
        return {};
    return matchScriptsForMessages(customer, categoryId, db, nullptr, context, key, allowGenerated);
}

QList<Script> AutoReplyMatcher::matchFromScreenshot(int categoryId, WindowId window, const QString &key,
                                                    const QString &connectionName, bool allowGenerated,
                                                    std::atomic<int> *noCustomerMessage) const
{
    if (noCustomerMessage)
        noCustomerMessage->store(0);
    if (isCancelled())
        return {};
    const QImage image = m_hooks.capture ? m_hooks.capture(window) : ScreenCaptureManager().captureWindow(window);
    if (image.isNull()) {
        qWarning().noquote() << "[AutoReplyManager] [AI] 全窗口截图失败";
        return {};
    }
    QString error;
    QString fullContext;
    QString fallbackReply;
    QStringList messages =
        m_hooks.extractMessages
            ? m_hooks.extractMessages(image, key, &error, &fullContext, &fallbackReply)
            : VisionExtractClient::extractMessages(image, key, &error, &fullContext, &fallbackReply, m_cancel, m_expected);
    if (isCancelled())
        return {};
    if (!error.isEmpty()) {
        qWarning().noquote() << "[AutoReplyManager] [AI] 提取消息失败:" << error;
        status(key, error);
        if (m_hooks.error)
            m_hooks.error(key, error);
        return {};
    }

    if (key == QLatin1String("jingdong")) {
        int dropped = 0;
        for (auto it = messages.begin(); it != messages.end();) {
            if (isEmojiToolbarArtifact(*it)) {
                qInfo().noquote() << "[AutoReplyManager] [AI] 京麦过滤输入框 emoji 工具条误识别: len=" << it->size();
                it = messages.erase(it);
                ++dropped;
            } else {
                ++it;
            }
        }
        if (dropped > 0 && !fullContext.isEmpty())
            fullContext = dropArtefactLines(fullContext);
    }

    if (messages.isEmpty()) {
        qInfo().noquote() << "[AutoReplyManager] [AI] 视觉未识别到顾客消息 platform=" << key
                          << "fallbackReplyLen=" << fallbackReply.trimmed().size()
                          << "fullContextLen=" << fullContext.size();
        if (noCustomerMessage)
            noCustomerMessage->store(1);
        QString lastLine;
        for (const QString &line : fullContext.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (!line.trimmed().isEmpty())
                lastLine = line.trimmed();
        }
        if (lastLine.startsWith(kAgentPrefix)) {
            qInfo().noquote() << "[AutoReplyManager] [AI] 上下文末尾为我方消息，会话已回复，跳过通用兜底 platform=" << key
                              << "lastLineLen=" << lastLine.size();
            status(key, tr("会话已回复，无需兜底"));
            return {};
        }
        // A misread or empty screen must not make the program talk into
        // whatever conversation is open: the generic reply needs the
        // platform's consent to generated replies and a conversation that
        // ends with the customer.
        if (!allowGenerated || !lastLine.startsWith(kCustomerPrefix)) {
            qInfo().noquote() << "[AutoReplyManager] [AI] 无顾客消息，不发送通用兜底 platform=" << key
                              << "allowFallback=" << allowGenerated << "customerLast=" << lastLine.startsWith(kCustomerPrefix);
            return {};
        }
        const QString reply = genericFallbackReply(fallbackReply);
        qInfo().noquote() << "[AutoReplyManager] [AI] 使用通用兜底回复 platform=" << key << "replyLen=" << reply.size()
                          << "fromServer=" << (fallbackReply.trimmed().isEmpty() ? "false" : "true");
        status(key, tr("未识别到消息，已发送通用回复"));
        Script generic;
        generic.id = 0;
        generic.isTemporary = true;
        generic.plainContent = reply;
        return {generic};
    }

    QSqlDatabase db;
    if (categoryId < 1 || !DatabaseWorkerConnection::acquire(connectionName, db))
        return {};
    QString matchError;
    const QList<Script> result =
        matchScriptsForMessages(messages, categoryId, db, &matchError, fullContext, key, allowGenerated);
    if (result.isEmpty()) {
        QStringList lengths;
        for (const QString &m : messages)
            lengths << QString::number(m.size());
        qInfo().noquote() << "[AutoReplyManager] [AI] 话术匹配无结果 platform=" << key << "messages=" << messages.size()
                          << "msgLengths=" << lengths.join(QLatin1Char(',')) << "matchError=" << noneIfEmpty(matchError)
                          << "allowFallback=" << allowGenerated;
    }
    return result;
}

// ---- matching

QList<Script> AutoReplyMatcher::matchScriptsForMessages(const QStringList &messages, int categoryId,
                                                        const QSqlDatabase &db, QString *errorMessage,
                                                        const QString &chatContext, const QString &key,
                                                        bool allowGenerated) const
{
    const QStringList prepared = prepareMessages(messages);
    if (prepared.isEmpty())
        return {};
    QList<Script> result;
    QSet<int> chosen;
    for (const QString &message : prepared)
        matchSingleMessage(message, categoryId, db, errorMessage, chatContext, key, result, chosen);
    if (!result.isEmpty())
        return result;
    return selectFromKnowledgeList(prepared.last(), categoryId, db, errorMessage, chatContext, key, allowGenerated);
}

void AutoReplyMatcher::matchSingleMessage(const QString &message, int categoryId, const QSqlDatabase &db,
                                          QString *errorMessage, const QString &chatContext, const QString &key,
                                          QList<Script> &result, QSet<int> &chosen) const
{
    const QString query = queryOf(message);
    if (query.isEmpty())
        return;
    QList<Script> candidates;
    for (const Script &s : ScriptRetrievalProcessor::retrieveRelevantScriptsForWorkerThread(query, kCandidateLimit,
                                                                                            categoryId, db)) {
        if (s.itemType == 0)
            candidates << s;
    }
    if (candidates.isEmpty())
        return;
    const int best = ScriptRetrievalProcessor::scoreScriptForText(candidates.first(), message);
    if (best < 1)
        return;
    QList<Script> ties;
    for (const Script &s : candidates) {
        if (ScriptRetrievalProcessor::scoreScriptForText(s, message) != best)
            break;
        ties << s;
    }
    Script pick = ties.first();
    if (ties.size() >= 2) {
        status(key, tr("AI 正在结合上下文选择话术…"));
        QJsonArray sent;
        for (const Script &s : ties) {
            QJsonObject o{{QStringLiteral("id"), s.id}, {QStringLiteral("content"), oneLine(s.plainContent)}};
            if (!s.title.trimmed().isEmpty())
                o.insert(QStringLiteral("title"), s.title.trimmed());
            sent.append(o);
        }
        QString error;
        const QString context = chatContext.trimmed().isEmpty() ? message.trimmed() : chatContext.trimmed();
        const QVariantMap reply = arbitrate(message.trimmed(), sent, key, &error, false, context);
        bool decided = false;
        if (!error.isEmpty()) {
            if (errorMessage)
                *errorMessage = error;
        } else {
            const int matchId = reply.value(QStringLiteral("match_id")).toInt();
            for (const Script &s : ties) {
                if (matchId >= 1 && s.id == matchId) {
                    pick = s;
                    decided = true;
                    break;
                }
            }
            if (matchId >= 1 && !decided)
                qWarning().noquote() << "[AutoReplyManager] [AI仲裁] 返回的 match_id 不在候选中，已忽略 matchId=" << matchId;
        }
        if (!decided)
            status(key, tr("AI 消歧未成功，已按列表顺序发送靠前的话术"));
    }
    if (chosen.contains(pick.id))
        return;
    chosen.insert(pick.id);
    result << withEmoji(pick);
}

QList<Script> AutoReplyMatcher::selectFromKnowledgeList(const QString &lastMessage, int categoryId,
                                                        const QSqlDatabase &db, QString *errorMessage,
                                                        const QString &chatContext, const QString &key,
                                                        bool allowGenerated) const
{
    const QString query = queryOf(lastMessage);
    const QString customer = chatContext.isEmpty() ? lastMessage : chatContext;
    status(key, tr("AI 正在对照你的话术库…"));
    const QJsonArray knowledge = knowledgeList(categoryId, db, query);
    if (knowledge.isEmpty())
        return {};
    QString error;
    const QVariantMap reply = arbitrate(customer, knowledge, key, &error, allowGenerated, QString());
    if (!error.isEmpty()) {
        if (errorMessage)
            *errorMessage = error;
        return {};
    }
    const int matchId = reply.value(QStringLiteral("match_id")).toInt();
    const QString content = reply.value(QStringLiteral("content")).toString().trimmed();
    const QVariantList generated = reply.value(QStringLiteral("generated_replies")).toList();
    qInfo().noquote() << "[AutoReplyManager] [AI仲裁] 收到响应 keys=" << QStringList(reply.keys()).join(QLatin1Char(','))
                      << "matchId=" << matchId << "contentChars=" << content.size()
                      << "generatedReplyCount=" << generated.size()
                      << "arbitration_llm_provider=" << noneIfEmpty(reply.value(QStringLiteral("arbitration_llm_provider")).toString())
                      << "arbitration_llm_env=" << noneIfEmpty(reply.value(QStringLiteral("arbitration_llm_env")).toString());

    if (matchId >= 1) {
        bool offered = false;
        for (const QJsonValue &v : knowledge) {
            if (v.toObject().value(QStringLiteral("id")).toInt() == matchId) {
                offered = true;
                break;
            }
        }
        if (!offered) {
            qWarning().noquote() << "[AutoReplyManager] [AI仲裁] 返回的 match_id 不在话术库候选中，已忽略 matchId=" << matchId;
        } else {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT id, plain_content, json_data, image_files, attachment_file FROM scripts "
                                     "WHERE id = :id AND item_type = 0"));
            q.bindValue(QStringLiteral(":id"), matchId);
            if (q.exec() && q.next()) {
                Script s;
                s.id = q.value(0).toInt();
                s.plainContent = q.value(1).toString();
                s.jsonData = q.value(2).toString();
                s.imageFiles = q.value(3).toString();
                s.attachmentFile = q.value(4).toString();
                if (s.id > 0)
                    return {withEmoji(s)};
            }
        }
    }
    for (const QVariant &v : generated) {
        const QString text = v.toString().trimmed();
        if (text.isEmpty())
            continue;
        if (allowGenerated) {
            qInfo().noquote() << "[AutoReplyManager] [AI仲裁] 使用 generated_replies 兜底 contentChars=" << text.size();
            status(key, tr("AI 已生成一条回复"));
            return {makeGeneratedScript(text)};
        }
        qInfo().noquote() << "[AutoReplyManager] [AI仲裁] 返回 generated_replies 但兜底开关关闭 contentChars=" << text.size();
        break;
    }
    if (!content.isEmpty()) {
        if (allowGenerated) {
            qInfo().noquote() << "[AutoReplyManager] [AI仲裁] 使用 content 字段兜底 contentChars=" << content.size();
            status(key, tr("AI 已生成一条回复"));
            return {makeGeneratedScript(content)};
        }
        qInfo().noquote() << "[AutoReplyManager] [AI仲裁] 返回了生成 content，但兜底开关关闭 contentChars=" << content.size();
    }
    qInfo().noquote() << "[AutoReplyManager] [AI仲裁] 响应中无可用 match_id / content / generated_replies，结束本轮 platform="
                      << key << "kbEntries=" << knowledge.size();
    status(key, tr("没找到合适的话术"));
    return {};
}
