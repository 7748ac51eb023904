#include "ai/AssistRecommendation.h"

#include "ai/AssistCandidateSearch.h"
#include "ai/ScriptRetrievalProcessor.h"
#include "ai/VisionExtractClient.h"
#include "storage/DatabaseManager.h"
#include "storage/ScriptModel.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QSet>
#include <QSqlQuery>
#include <QVariant>

namespace {

void reportPhase(const DockAssistRequest &request, DockAssistStatusPhase phase)
{
    if (request.onPhase)
        request.onPhase(phase);
}

// The ordinary script the cloud chose; a default Script when no such row is left.
Script readRecommendedScript(int id, const QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("SELECT id, category_id, title, plain_content, json_data, image_files, "
                                      "attachment_file, color, text_color FROM scripts WHERE id = :id "
                                      "AND item_type = 0")))
        return Script();
    query.bindValue(QStringLiteral(":id"), id);
    if (!query.exec() || !query.next())
        return Script();
    return ScriptModel::scriptFromQuery(query);
}

// A login failure hides the local scripts, so that the agent sees what to do.
// Recognised by the texts of a missing token and of an expired session, not
// by any mention of a "token" (which a quota message may carry as well).
bool isLoginFailure(const QString &error)
{
    return error.contains(QStringLiteral("未登录")) || error.contains(QStringLiteral("登录已过期"));
}

void removeDuplicates(DockAssistRecommendation &rec)
{
    QSet<int> ids;
    QSet<QString> keys;
    auto take = [&](const Script &s, const QString &key) {
        if (s.id > 0 || s.id < -9999)
            ids.insert(s.id);
        if (!key.isEmpty())
            keys.insert(key);
    };
    const int recommendedId = rec.recommendedScript.id;
    if (recommendedId > 0) {
        ids.insert(recommendedId);
        const QString key = assistContentKey(rec.recommendedScript);
        if (!key.isEmpty())
            keys.insert(key);
    }
    QList<Script> local;
    for (const Script &s : std::as_const(rec.scripts)) {
        const QString key = assistContentKey(s);
        if ((s.id > 0 && s.id == recommendedId) || (!key.isEmpty() && keys.contains(key)))
            continue;
        local.append(s);
        take(s, key);
    }
    rec.scripts = local;
    QList<Script> generated;
    for (const Script &s : std::as_const(rec.generatedScripts)) {
        const QString key = assistContentKey(s);
        if (!key.isEmpty() && keys.contains(key))
            continue;
        generated.append(s);
        take(s, key);
    }
    rec.generatedScripts = generated;
}

QSet<int> candidateIds(const QJsonArray &candidates)
{
    QSet<int> ids;
    for (const QJsonValue &v : candidates)
        ids.insert(v.toObject().value(QStringLiteral("id")).toInt());
    return ids;
}

} // namespace

Script makeAiGeneratedScript(int number, const QString &text)
{
    Script script;
    script.id = aiGeneratedScriptId(number);
    script.isTemporary = true;
    script.plainContent = text.trimmed();
    return script;
}

DockAssistRecommendation recommendAssistScripts(const DockAssistRequest &request)
{
    DockAssistRecommendation rec;
    const QString question = !request.customerMessages.isEmpty() ? request.customerMessages.last().trimmed()
                                                                 : request.customerMessage.trimmed();
    if (question.isEmpty()) {
        rec.notice = QCoreApplication::translate("AssistRecommendation", "无法读取聊天内容，请粘贴客户消息后重试");
        return rec;
    }
    QSqlDatabase db;
    if (!DatabaseWorkerConnection::acquire(request.connectionName, db)) {
        rec.notice = QCoreApplication::translate("AssistRecommendation", "数据库连接失败");
        return rec;
    }

    const QString norm = normalizeAssistQuery(question);
    reportPhase(request, DockAssistStatusPhase::Searching);
    if (!norm.isEmpty())
        rec.scripts = ScriptRetrievalProcessor::retrieveRelevantScriptsForWorkerThread(norm, 2, request.categoryId, db);
    const QString trimmedContext = request.chatContext.trimmed();
    const QString chatContext = trimmedContext.isEmpty() ? question : trimmedContext;
    const QJsonArray candidates = norm.isEmpty() ? QJsonArray() : collectAssistCandidates(request.categoryId, norm, db);

    reportPhase(request, DockAssistStatusPhase::AiGenerating);
    QString error;
    const QVariantMap reply = VisionExtractClient::matchScript(
        question, candidates, request.platformKey, &error, true, 3, chatContext, QStringLiteral("ai_recommend"),
        request.cancel.counter.get(), request.cancel.expected);

    if (!error.isEmpty()) {
        rec.notice = error;
        if (isLoginFailure(error))
            rec.scripts.clear();
        else if (!rec.scripts.isEmpty())
            rec.notice.clear();
        return rec;
    }

    rec.customerIntent = reply.value(QStringLiteral("customer_intent")).toString();
    rec.customerEmotion = reply.value(QStringLiteral("customer_emotion")).toString();
    rec.urgency = reply.value(QStringLiteral("urgency")).toString();

    // The cloud may only choose among what it was offered.
    const int matchId = reply.value(QStringLiteral("match_id")).toInt();
    if (matchId > 0) {
        QSet<int> offered = candidateIds(candidates);
        for (const Script &s : std::as_const(rec.scripts))
            offered.insert(s.id);
        if (offered.contains(matchId))
            rec.recommendedScript = readRecommendedScript(matchId, db);
    }

    int number = 0;
    for (const QVariant &element : reply.value(QStringLiteral("generated_replies")).toList()) {
        const QString text = element.toString().trimmed();
        if (!text.isEmpty())
            rec.generatedScripts.append(makeAiGeneratedScript(++number, text));
    }
    if (rec.generatedScripts.isEmpty()) {
        const QString text = reply.value(QStringLiteral("content")).toString().trimmed();
        if (!text.isEmpty())
            rec.generatedScripts.append(makeAiGeneratedScript(1, text));
    }
    removeDuplicates(rec);
    if (rec.recommendedScript.id <= 0 && rec.scripts.isEmpty() && rec.generatedScripts.isEmpty())
        rec.notice = QCoreApplication::translate("AssistRecommendation", "未找到合适的话术");
    return rec;
}
