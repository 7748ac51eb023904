#include "ai/ScriptRetrievalProcessor.h"

#include "core/Global.h"
#include "storage/ScriptModel.h"

#include <QDebug>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

QList<Script> ScriptRetrievalProcessor::retrieveRelevantScriptsForWorkerThread(const QString &text, int maxResults,
                                                                               int categoryId,
                                                                               const QSqlDatabase &db)
{
    if (!db.isValid() || !db.isOpen()) {
        qWarning().noquote() << "ScriptRetrievalProcessor::retrieveRelevantScriptsForWorkerThread: db 无效，跳过检索";
        return {};
    }
    const QString needle = text.trimmed();
    if (needle.isEmpty() || maxResults < 1)
        return {};

    QSqlQuery query(db);
    QString sql = QStringLiteral(
        "SELECT id, category_id, title, plain_content, json_data, image_files, color, text_color, sort_order, "
        "item_type, hotkey, match_keywords, attachment_file, cloud_id, cloud_category_id, team_id FROM scripts "
        "WHERE item_type = 0 AND match_keywords IS NOT NULL AND TRIM(match_keywords) <> ''");
    if (categoryId > 0)
        sql += QStringLiteral(" AND category_id = :cat_id");
    sql += QStringLiteral(" ORDER BY sort_order, id");
    if (!query.prepare(sql))
        return {};
    if (categoryId > 0)
        query.bindValue(QStringLiteral(":cat_id"), categoryId);
    if (!query.exec())
        return {};

    struct Ranked
    {
        Script script;
        int longest = 0;
        int count = 0;
        int order = 0;
    };
    QList<Ranked> ranked;
    int order = 0;
    while (query.next()) {
        Script s;
        int longest = 0, count = 0;
        for (const QString &tag : Global::splitTags(query.value(QStringLiteral("match_keywords")).toString())) {
            const QString t = tag.trimmed();
            if (t.size() < 2 || !needle.contains(t, Qt::CaseInsensitive))
                continue;
            longest = std::max(longest, int(t.size()));
            ++count;
        }
        ++order;
        if (count == 0)
            continue;
        s = ScriptModel::scriptFromQuery(query);
        ranked.append(Ranked{s, longest, count, order});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
        if (a.longest != b.longest)
            return a.longest > b.longest;
        return a.count > b.count;
    });
    QList<Script> result;
    for (const Ranked &r : ranked) {
        if (result.size() >= maxResults)
            break;
        result.append(r.script);
    }
    return result;
}
