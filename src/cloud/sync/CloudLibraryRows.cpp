#include "cloud/sync/CloudLibraryRows.h"

#include <QDebug>
#include <QSqlError>

namespace CloudRecords {

namespace {

const QString kDefaultGroupNameA = QStringLiteral("默认分类");
const QString kDefaultGroupNameB = QStringLiteral("默认分组");

// Runs a prepared write; logs line with the store's error when refused.
bool execLogged(QSqlQuery &query, const char *line)
{
    const bool ok = query.exec();
    if (!ok)
        qWarning() << line << query.lastError().text();
    query.finish();
    return ok;
}

// Binds the values to the placeholders in order, without building a list:
// the downloaded-script insert runs once per script of a library.
template <typename... Values>
void bindInOrder(QSqlQuery &query, const Values &...values)
{
    int index = 0;
    (query.bindValue(index++, values), ...);
}

// Runs a prepared write; the store's error text goes to sqlError when refused.
bool execReporting(QSqlQuery &query, QString *sqlError)
{
    const bool ok = query.exec();
    if (!ok)
        *sqlError = query.lastError().text();
    query.finish();
    return ok;
}

} // namespace

int selectId(QSqlQuery &query)
{
    if (!query.exec()) {
        query.finish();
        return -1;
    }
    const int id = query.next() ? query.value(0).toInt() : -1;
    query.finish();
    return id;
}

void bindAll(QSqlQuery &query, const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
}

bool writeCategoryGroup(StatementCache &cache, const QJsonObject &g, const GroupWriteLines &lines)
{
    const int cloudId = toInt(g.value(QStringLiteral("id")));
    QString name = g.value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty())
        name = kDefaultGroupNameA;
    const QJsonValue shortValue = g.value(QStringLiteral("short_name"));
    const QVariant shortName = shortValue.isString() ? QVariant(shortValue.toString().trimmed()) : nullText();
    const QVariant color = toText(g.value(QStringLiteral("color")));
    const int sortOrder = toInt(g.value(QStringLiteral("sort_order")));
    const QVariant team = teamId(g);
    const QVariant createdAt = toText(g.value(QStringLiteral("created_at")));
    const QVariant updatedAt = toText(g.value(QStringLiteral("updated_at")));

    QSqlQuery &find = cache.get(QStringLiteral("SELECT id FROM category_groups WHERE cloud_id = ?"));
    find.bindValue(0, cloudId);
    if (selectId(find) >= 0) {
        QSqlQuery &up = cache.get(QStringLiteral("UPDATE category_groups SET name = ?, short_name = ?, color = ?, "
                                                 "sort_order = ?, team_id = ?, created_at = ?, updated_at = ? "
                                                 "WHERE cloud_id = ?"));
        bindAll(up, {name, shortName, color, sortOrder, team, createdAt, updatedAt, cloudId});
        return execLogged(up, lines.updateFailed);
    }

    QSqlQuery &adopt = cache.get(QStringLiteral("SELECT id FROM category_groups WHERE cloud_id IS NULL AND "
                                                "name IN (?, ?) ORDER BY id ASC LIMIT 1"));
    bindAll(adopt, {kDefaultGroupNameA, kDefaultGroupNameB});
    const int defaultId = selectId(adopt);
    if (defaultId >= 0) {
        QSqlQuery &up = cache.get(QStringLiteral("UPDATE category_groups SET cloud_id = ?, name = ?, "
                                                 "short_name = ?, color = ?, sort_order = ?, team_id = ?, "
                                                 "created_at = ?, updated_at = ? WHERE id = ?"));
        bindAll(up, {cloudId, name, shortName, color, sortOrder, team, createdAt, updatedAt, defaultId});
        return execLogged(up, lines.adoptFailed);
    }

    QSqlQuery &ins = cache.get(QStringLiteral("INSERT INTO category_groups (name, short_name, color, sort_order, "
                                              "created_at, updated_at, cloud_id, team_id) "
                                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    bindAll(ins, {name, shortName, color, sortOrder, createdAt, updatedAt, cloudId, team});
    return execLogged(ins, lines.insertFailed);
}

int ensureDefaultGroup(StatementCache &cache, const char *createFailedLine)
{
    QSqlQuery &named = cache.get(QStringLiteral("SELECT id FROM category_groups WHERE name IN ('默认分类','默认分组') "
                                                "ORDER BY sort_order ASC, id ASC LIMIT 1"));
    int id = selectId(named);
    if (id >= 0)
        return id;
    QSqlQuery &first = cache.get(QStringLiteral("SELECT id FROM category_groups ORDER BY sort_order ASC, id ASC LIMIT 1"));
    id = selectId(first);
    if (id >= 0)
        return id;
    QSqlQuery &ins = cache.get(QStringLiteral("INSERT INTO category_groups (name, short_name, color, sort_order, "
                                              "created_at, updated_at) VALUES (?, ?, ?, ?, CURRENT_TIMESTAMP, "
                                              "CURRENT_TIMESTAMP)"));
    bindAll(ins, {kDefaultGroupNameB, nullText(), nullText(), 1});
    if (!ins.exec()) {
        qWarning() << createFailedLine << ins.lastError().text();
        ins.finish();
        return -1;
    }
    const int newId = ins.lastInsertId().toInt();
    ins.finish();
    return newId;
}

QVariant categoryGroupFor(StatementCache &cache, const QJsonObject &category, int categoryCloudId,
                          const QString &categoryName, const char *unmappedLine, const char *createFailedLine)
{
    const QJsonValue groupValue = category.value(QStringLiteral("group_id"));
    if (!groupValue.isUndefined() && !groupValue.isNull()) {
        const int groupCloudId = toInt(groupValue);
        if (groupCloudId >= 1) {
            QSqlQuery &find = cache.get(QStringLiteral("SELECT id FROM category_groups WHERE cloud_id = ?"));
            find.bindValue(0, groupCloudId);
            const int localId = selectId(find);
            if (localId >= 0)
                return localId;
            qWarning() << unmappedLine << "categoryCloudId =" << categoryCloudId << "categoryName =" << categoryName
                       << "cloudGroupId =" << groupCloudId;
        }
    }
    const int fallback = ensureDefaultGroup(cache, createFailedLine);
    return fallback >= 1 ? QVariant(fallback) : nullInt();
}

bool insertCategoryRow(StatementCache &cache, const QJsonObject &c, const QVariant &name, const QVariant &group,
                       QString *sqlError)
{
    QSqlQuery &ins = cache.get(QStringLiteral("INSERT INTO categories (name, color, group_id, sort_order, "
                                              "created_at, updated_at, cloud_id, team_id) "
                                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    bindAll(ins, {name, toText(c.value(QStringLiteral("color"))), group, toInt(c.value(QStringLiteral("sort_order"))),
                  toText(c.value(QStringLiteral("created_at"))), toText(c.value(QStringLiteral("updated_at"))),
                  toInt(c.value(QStringLiteral("id"))), teamId(c)});
    return execReporting(ins, sqlError);
}

QSqlQuery &downloadedScriptInsert(StatementCache &cache)
{
    return cache.get(QStringLiteral(
        "INSERT INTO scripts (category_id, title, plain_content, json_data, image_files, color, text_color, "
        "sort_order, item_type, hotkey, match_keywords, attachment_file, created_at, updated_at, cloud_id, "
        "cloud_category_id, team_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
}

bool insertDownloadedScriptRow(QSqlQuery &ins, int categoryId, const ScriptValues &v, const QVariant &textColor,
                               int cloudCategoryId, QString *sqlError)
{
    bindInOrder(ins, categoryId, v.title, v.plainContent, v.jsonData, v.imageFiles, v.color, textColor, v.sortOrder,
                v.itemType, v.hotkey, v.matchKeywords, v.attachmentFile, v.createdAt, v.updatedAt, v.cloudId,
                cloudCategoryId, v.teamId);
    return execReporting(ins, sqlError);
}

bool insertDownloadedScriptRow(StatementCache &cache, int categoryId, const ScriptValues &v,
                               const QVariant &textColor, int cloudCategoryId, QString *sqlError)
{
    return insertDownloadedScriptRow(downloadedScriptInsert(cache), categoryId, v, textColor, cloudCategoryId,
                                     sqlError);
}

} // namespace CloudRecords
