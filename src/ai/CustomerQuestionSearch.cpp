#include "ai/CustomerQuestionSearch.h"

#include "ai/AssistCandidateSearch.h"
#include "ai/AssistRecommendation.h"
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

Script aiReplyScript(const QString &text)
{
    Script script = makeAiGeneratedScript(1, text);
    script.title = QCoreApplication::translate("CustomerQuestionSearch", "✨ AI生成");
    script.color = QStringLiteral("#E6A23C");
    script.textColor = QStringLiteral("#FFFFFF");
    return script;
}

} // namespace

Script loadScriptById(int id, const QSqlDatabase &db)
{
    if (id < 1)
        return Script();
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral(
            "SELECT id, category_id, title, plain_content, json_data, image_files, color, text_color, sort_order, "
            "item_type, hotkey, match_keywords, attachment_file, created_at, updated_at, cloud_id, "
            "cloud_category_id, team_id FROM scripts WHERE id = :id")))
        return Script();
    query.bindValue(QStringLiteral(":id"), id);
    if (!query.exec() || !query.next())
        return Script();
    Script script = ScriptModel::scriptFromQuery(query);
    // The keyword column as stored; the dates are not needed by the search.
    script.matchKeywords = query.value(QStringLiteral("match_keywords")).toString();
    script.createdAt = QDateTime();
    script.updatedAt = QDateTime();
    return script;
}

MainWindowSemanticSearchResult searchScriptsForCustomerQuestion(const QString &question,
                                                                const QString &connectionName)
{
    MainWindowSemanticSearchResult result;
    const QString q = question.trimmed();
    if (q.isEmpty()) {
        result.error = QCoreApplication::translate("CustomerQuestionSearch", "请输入要搜索的顾客问法");
        return result;
    }
    QSqlDatabase db;
    if (!DatabaseWorkerConnection::acquire(connectionName, db)) {
        result.error = QCoreApplication::translate("CustomerQuestionSearch", "数据库连接失败");
        return result;
    }

    const QString norm = normalizeAssistQuery(q);
    const QList<Script> local =
        norm.isEmpty() ? QList<Script>()
                       : ScriptRetrievalProcessor::retrieveRelevantScriptsForWorkerThread(norm, 10, 0, db);
    const QJsonArray candidates = collectAssistCandidates(0, norm, db);

    QString error;
    const QVariantMap reply = VisionExtractClient::matchScript(q, candidates, QString(), &error, true, 1, QString(),
                                                               QStringLiteral("ai_recommend"));
    if (!error.isEmpty()) {
        result.error = error;
        result.scripts = local;
        return result;
    }

    const int matchId = reply.value(QStringLiteral("match_id")).toInt();
    if (matchId >= 1) {
        // The cloud may only choose among what it was offered: an id that was
        // neither a candidate nor a local result is no choice.
        QSet<int> offered;
        for (const QJsonValue &v : candidates)
            offered.insert(v.toObject().value(QStringLiteral("id")).toInt());
        for (const Script &s : local)
            offered.insert(s.id);
        if (!offered.contains(matchId)) {
            result.scripts = local;
            return result;
        }
        QList<Script> list = local;
        const bool listed = std::any_of(list.cbegin(), list.cend(), [matchId](const Script &s) { return s.id == matchId; });
        if (!listed) {
            const Script chosen = loadScriptById(matchId, db);
            if (chosen.id > 0)
                list.prepend(chosen);
        }
        result.matchedScriptId = matchId;
        QSet<int> ids;
        for (const Script &s : std::as_const(list)) {
            if (s.id == matchId) {
                result.scripts.append(s);
                ids.insert(s.id);
                break;
            }
        }
        for (const Script &s : std::as_const(list)) {
            if (ids.contains(s.id))
                continue;
            ids.insert(s.id);
            result.scripts.append(s);
        }
        return result;
    }

    QString text;
    for (const QVariant &element : reply.value(QStringLiteral("generated_replies")).toList()) {
        text = element.toString().trimmed();
        if (!text.isEmpty())
            break;
    }
    if (text.isEmpty())
        text = reply.value(QStringLiteral("content")).toString().trimmed();
    if (!text.isEmpty())
        result.scripts = {aiReplyScript(text)};
    return result;
}
