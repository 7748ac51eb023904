// ScriptModel: construction, the cloud link, the row reader and the reads.
// Search, renderings, writes and ordering live in the ScriptModel*.cpp
// files next to this one.

#include "storage/ScriptModel.h"

#include "cloud/sync/ScriptSyncHandler.h"
#include "cloud/sync/SyncService.h"
#include "core/Global.h"
#include "storage/DatabaseManager.h"
#include "storage/QtDbAccessor.h"
#include "storage/StoreTimestamps.h"

#include <QDebug>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <initializer_list>
#include <utility>

namespace {

const QString kColumns = QStringLiteral(
    "id, category_id, title, plain_content, json_data, image_files, color, text_color, sort_order, "
    "item_type, hotkey, match_keywords, attachment_file, created_at, updated_at, cloud_id, "
    "cloud_category_id, team_id");

// Positions of the script columns in one result; -1 for a column the
// statement did not select (the field keeps its default).
struct RowLayout
{
    explicit RowLayout(const QSqlRecord &rec)
        : id(rec.indexOf(QStringLiteral("id")))
        , categoryId(rec.indexOf(QStringLiteral("category_id")))
        , title(rec.indexOf(QStringLiteral("title")))
        , plainContent(rec.indexOf(QStringLiteral("plain_content")))
        , jsonData(rec.indexOf(QStringLiteral("json_data")))
        , imageFiles(rec.indexOf(QStringLiteral("image_files")))
        , color(rec.indexOf(QStringLiteral("color")))
        , textColor(rec.indexOf(QStringLiteral("text_color")))
        , sortOrder(rec.indexOf(QStringLiteral("sort_order")))
        , itemType(rec.indexOf(QStringLiteral("item_type")))
        , hotkey(rec.indexOf(QStringLiteral("hotkey")))
        , matchKeywords(rec.indexOf(QStringLiteral("match_keywords")))
        , attachmentFile(rec.indexOf(QStringLiteral("attachment_file")))
        , createdAt(rec.indexOf(QStringLiteral("created_at")))
        , updatedAt(rec.indexOf(QStringLiteral("updated_at")))
        , cloudId(rec.indexOf(QStringLiteral("cloud_id")))
        , cloudCategoryId(rec.indexOf(QStringLiteral("cloud_category_id")))
        , teamId(rec.indexOf(QStringLiteral("team_id")))
    {
    }

    Script read(const QSqlQuery &q) const
    {
        auto v = [&q](int index) { return index < 0 ? QVariant() : q.value(index); };
        Script s;
        s.id = v(id).toInt();
        s.categoryId = v(categoryId).toInt();
        s.title = v(title).toString();
        s.plainContent = v(plainContent).toString();
        // A NULL column reads as the empty text, not as "[]".
        s.jsonData = v(jsonData).toString();
        s.imageFiles = v(imageFiles).toString();
        s.color = v(color).toString();
        s.textColor = v(textColor).toString();
        s.sortOrder = v(sortOrder).toInt();
        s.itemType = v(itemType).toInt();
        s.hotkey = v(hotkey).toString();
        s.matchKeywords = Global::joinTags(v(matchKeywords).toString());
        s.attachmentFile = v(attachmentFile).toString();
        s.createdAt = StoreTimestamps::localFromColumn(v(createdAt));
        s.updatedAt = StoreTimestamps::localFromColumn(v(updatedAt));
        s.cloudId = v(cloudId).toInt();
        s.cloudCategoryId = v(cloudCategoryId).toInt();
        const QVariant team = v(teamId);
        s.teamId = team.isNull() ? 0 : team.toInt();
        return s;
    }

    int id, categoryId, title, plainContent, jsonData, imageFiles, color, textColor, sortOrder, itemType, hotkey,
        matchKeywords, attachmentFile, createdAt, updatedAt, cloudId, cloudCategoryId, teamId;
};

// What the script list builds its rows and pages from: no content items,
// question keywords or creation time (sending and editing read the script
// by id).
const QString kListColumns = QStringLiteral(
    "id, category_id, title, plain_content, image_files, color, text_color, sort_order, item_type, hotkey, "
    "attachment_file, updated_at, cloud_id, cloud_category_id, team_id");

void readRows(QSqlQuery &query, QList<Script> &out)
{
    // Column positions are looked up once per result, not once per row.
    const RowLayout layout(query.record());
    while (query.next())
        out.append(layout.read(query));
}

// The scripts found by "SELECT <every script column> FROM scripts <tail>",
// prepared with the named values and read forward-only; empty when there is
// no database or the statement fails.
QList<Script> selectScripts(DatabaseManager *manager, const QString &tail,
                            std::initializer_list<std::pair<QString, QVariant>> values,
                            const QString &columns = kColumns)
{
    QList<Script> result;
    if (!manager)
        return result;
    QSqlQuery q(manager->database());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM scripts ").arg(columns) + tail);
    for (const auto &value : values)
        q.bindValue(value.first, value.second);
    if (!q.exec())
        return result;
    readRows(q, result);
    return result;
}

} // namespace

ScriptModel::ScriptModel(DatabaseManager *databaseManager, QObject *parent)
    : QObject(parent)
    , m_databaseManager(databaseManager)
{
}

ScriptModel::~ScriptModel() = default;

// ---- Cloud link ----

void ScriptModel::setSyncService(SyncService *service)
{
    m_syncService = service;
    if (service)
        service->setScriptModel(this);
}

int ScriptModel::currentSyncTeamId() const
{
    if (!m_syncService || !m_syncService->scriptSyncHandler())
        return 0;
    return m_syncService->scriptSyncHandler()->lastTeamId().toInt();
}

int ScriptModel::getLastCloudIdFromSync() const
{
    if (!m_syncService) {
        qWarning() << "ScriptModel::getLastCloudIdFromSync - SyncService未设置";
        return 0;
    }
    ScriptSyncHandler *handler = m_syncService->scriptSyncHandler();
    if (!handler) {
        qWarning() << "ScriptModel::getLastCloudIdFromSync - ScriptSyncHandler未找到";
        return 0;
    }
    return handler->lastCloudId();
}

int ScriptModel::currentUserId() const
{
    return m_databaseManager ? m_databaseManager->currentUserId() : 0;
}

// ---- Row helpers ----

QString ScriptModel::scriptColumns()
{
    return kColumns;
}

QString ScriptModel::listColumns()
{
    return kListColumns;
}

QList<Script> ScriptModel::readScripts(QSqlQuery &query)
{
    QList<Script> scripts;
    readRows(query, scripts);
    return scripts;
}

Script ScriptModel::scriptFromQuery(const QSqlQuery &query)
{
    return RowLayout(query.record()).read(query);
}

bool ScriptModel::lessBySortOrder(const Script &a, const Script &b)
{
    if (a.sortOrder != b.sortOrder)
        return a.sortOrder < b.sortOrder;
    return a.id < b.id;
}

// ---- Reads ----

Script ScriptModel::getScriptById(int id)
{
    QtDbAccessor::Query q;
    q.query().prepare(QStringLiteral("SELECT %1 FROM scripts WHERE id = :id").arg(kColumns));
    q.query().bindValue(QStringLiteral(":id"), id);
    if (q.exec(QStringLiteral("查询话术")) && q.query().next())
        return scriptFromQuery(q.query());
    return Script();
}

QList<Script> ScriptModel::getScriptsByCategory(int categoryId)
{
    return selectScripts(m_databaseManager,
                         QStringLiteral("WHERE category_id = :category_id ORDER BY sort_order ASC, id ASC"),
                         {{QStringLiteral(":category_id"), categoryId}});
}

QList<Script> ScriptModel::getListScriptsByCategory(int categoryId)
{
    return selectScripts(m_databaseManager,
                         QStringLiteral("WHERE category_id = :category_id ORDER BY sort_order ASC, id ASC"),
                         {{QStringLiteral(":category_id"), categoryId}}, kListColumns);
}

QList<Script> ScriptModel::getBookmarksByCategory(int categoryId)
{
    return selectScripts(m_databaseManager,
                         QStringLiteral("WHERE category_id = :category_id AND item_type = 1 "
                                        "ORDER BY sort_order ASC, id ASC"),
                         {{QStringLiteral(":category_id"), categoryId}});
}

QList<Script> ScriptModel::getAllScripts()
{
    QList<Script> result;
    if (!m_databaseManager)
        return result;
    // Forward-only: a library of 100k rows is read once, not cached twice.
    const QString sql = QStringLiteral("SELECT %1 FROM scripts ORDER BY sort_order ASC, title ASC, id ASC").arg(kColumns);
    QSqlQuery q(m_databaseManager->database());
    q.setForwardOnly(true);
    if (!q.exec(sql)) {
        qWarning().noquote() << "ScriptModel::getAllScripts - SQL查询失败:" << q.lastError().text();
        qWarning().noquote() << "ScriptModel::getAllScripts - 查询:" << sql;
        return result;
    }
    readRows(q, result);
    return result;
}

QList<Script> ScriptModel::getScriptsByIds(const QList<int> &ids)
{
    QList<Script> result;
    if (!m_databaseManager || ids.isEmpty())
        return result;
    QHash<int, Script> byId;
    // The ids are numbers written into the statement, in chunks that stay
    // well below SQLite's limits.
    constexpr qsizetype chunk = 500;
    for (qsizetype from = 0; from < ids.size(); from += chunk) {
        QStringList parts;
        for (qsizetype i = from; i < qMin(ids.size(), from + chunk); ++i)
            parts << QString::number(ids.at(i));
        QSqlQuery q(m_databaseManager->database());
        q.setForwardOnly(true);
        const QString sql = QStringLiteral("SELECT %1 FROM scripts WHERE id IN (%2)").arg(kColumns, parts.join(QLatin1Char(',')));
        if (!q.exec(sql)) {
            qWarning().noquote() << "ScriptModel::getScriptsByIds - SQL查询失败:" << q.lastError().text();
            return result;
        }
        const RowLayout layout(q.record());
        while (q.next()) {
            Script s = layout.read(q);
            byId.insert(s.id, s);
        }
    }
    result.reserve(ids.size());
    for (const int id : ids) {
        const auto it = byId.constFind(id);
        if (it != byId.constEnd())
            result.append(*it);
    }
    return result;
}

QList<Script> ScriptModel::getScriptsByHotkey(const QString &hotkey)
{
    if (hotkey.isEmpty())
        return {};
    return selectScripts(m_databaseManager,
                         QStringLiteral("WHERE hotkey = :hotkey ORDER BY created_at ASC, id ASC"),
                         {{QStringLiteral(":hotkey"), hotkey}});
}

QList<Script> ScriptModel::getHotkeyScripts()
{
    QList<Script> result;
    if (!m_databaseManager)
        return result;
    QSqlQuery q(m_databaseManager->database());
    if (!m_databaseManager->executeSql(
            QStringLiteral("SELECT id, category_id, title, hotkey FROM scripts "
                           "WHERE hotkey IS NOT NULL AND hotkey != '' ORDER BY title ASC"),
            &q))
        return result;
    while (q.next()) {
        Script s;
        s.id = q.value(0).toInt();
        s.categoryId = q.value(1).toInt();
        s.title = q.value(2).toString();
        s.hotkey = q.value(3).toString();
        result.append(s);
    }
    return result;
}

qint64 ScriptModel::categoryVersion(const QSqlDatabase &db, int categoryId)
{
    if (!db.isOpen())
        return -1;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT version FROM script_category_versions WHERE category_id = ?"));
    q.addBindValue(categoryId);
    if (!q.exec()) {
        qWarning() << "ScriptModel::categoryVersion - 查询失败:" << q.lastError().text();
        return -1;
    }
    return q.next() ? q.value(0).toLongLong() : 0;
}

QString ScriptModel::idList(const QSet<int> &ids)
{
    QStringList parts;
    parts.reserve(ids.size());
    for (const int id : ids)
        parts << QString::number(id);
    return parts.join(QLatin1Char(','));
}

bool ScriptModel::readCategoryVersions(const QSet<int> &categoryIds, QHash<int, qint64> *versions) const
{
    versions->clear();
    if (categoryIds.isEmpty())
        return true;
    QSqlQuery q(m_databaseManager->database());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT category_id, version FROM script_category_versions WHERE category_id IN (%1)")
                    .arg(idList(categoryIds)))) {
        qWarning().noquote() << "ScriptModel::readCategoryVersions - 查询失败:" << q.lastError().text();
        return false;
    }
    while (q.next())
        versions->insert(q.value(0).toInt(), q.value(1).toLongLong());
    return true;
}

bool ScriptModel::runOwnWrite(const QList<int> &rowIds, const QList<int> &categoryIds,
                              const std::function<bool()> &write, OwnWriteUnit unit)
{
    if (!m_databaseManager)
        return false;
    QSqlDatabase db = m_databaseManager->database();
    {
        // Fails inside a caller's transaction (or when another connection
        // keeps the store busy): the write then runs as it always did.
        QSqlQuery begin(db);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            if (unit == OwnWriteUnit::OwnTransaction) {
                qWarning().noquote() << "ScriptModel::runOwnWrite - 开始事务失败:" << begin.lastError().text();
                return false;
            }
            return write();
        }
    }
    // The store's write lock is held from here to the commit: no other
    // writer's change falls between the two reads of the versions.
    const bool watch = m_scriptCacheValid;
    QSet<int> categories(categoryIds.cbegin(), categoryIds.cend());
    if (watch && !rowIds.isEmpty()) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral("SELECT DISTINCT category_id FROM scripts WHERE id IN (%1)")
                       .arg(idList(QSet<int>(rowIds.cbegin(), rowIds.cend()))))) {
            while (q.next())
                categories.insert(q.value(0).toInt());
        }
    }
    QHash<int, qint64> before;
    QHash<int, qint64> after;
    bool versionsRead = watch && readCategoryVersions(categories, &before);
    bool ok = write();
    if (ok) {
        versionsRead = versionsRead && readCategoryVersions(categories, &after);
        QSqlQuery commit(db);
        ok = commit.exec(QStringLiteral("COMMIT"));
        if (!ok)
            qWarning().noquote() << "ScriptModel::runOwnWrite - 提交事务失败:" << commit.lastError().text();
    }
    if (!ok) {
        QSqlQuery rollback(db);
        rollback.exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    // What the cache knew of a category before the write, plus the rows the
    // caller notes, is the category after it.
    if (versionsRead && m_scriptCacheValid) {
        for (const int category : std::as_const(categories)) {
            const qint64 was = before.value(category, 0);
            const qint64 now = after.value(category, 0);
            if (now != was && m_searchCacheVersions.value(category, 0) == was)
                m_searchCacheVersions.insert(category, now);
        }
    }
    return true;
}

int ScriptModel::getLocalIdByCloudId(int cloudId)
{
    if (cloudId < 1 || !m_databaseManager)
        return 0;
    QSqlQuery q(m_databaseManager->database());
    q.prepare(QStringLiteral("SELECT id FROM scripts WHERE cloud_id = :cloud_id LIMIT 1"));
    q.bindValue(QStringLiteral(":cloud_id"), cloudId);
    if (!q.exec()) {
        qWarning() << "ScriptModel::getLocalIdByCloudId - 查询失败:" << q.lastError().text();
        return 0;
    }
    return q.next() ? q.value(0).toInt() : 0;
}

QList<Script> ScriptModel::getKeywordScriptsByCategory(int categoryId)
{
    return selectScripts(m_databaseManager,
                         QStringLiteral("WHERE category_id = :category_id AND item_type = 0 "
                                        "AND match_keywords IS NOT NULL AND TRIM(match_keywords) != '' "
                                        "ORDER BY sort_order ASC, title ASC, id ASC"),
                         {{QStringLiteral(":category_id"), categoryId}});
}

QList<Script> ScriptModel::getScriptsByCategoryPaged(int categoryId, int page, int pageSize)
{
    return selectScripts(m_databaseManager,
                         QStringLiteral("WHERE category_id = :category_id "
                                        "ORDER BY sort_order ASC, title ASC, id ASC LIMIT :limit OFFSET :offset"),
                         {{QStringLiteral(":category_id"), categoryId},
                          {QStringLiteral(":limit"), pageSize},
                          {QStringLiteral(":offset"), qint64(page) * pageSize}});
}

int ScriptModel::getScriptCountByCategory(int categoryId)
{
    QtDbAccessor::Query q;
    q.query().prepare(QStringLiteral("SELECT COUNT(*) as count FROM scripts WHERE category_id = :category_id"));
    q.query().bindValue(QStringLiteral(":category_id"), categoryId);
    if (q.exec(QStringLiteral("获取分类话术数量")) && q.query().next())
        return q.query().value(QStringLiteral("count")).toInt();
    return 0;
}

// ---- Local delete and cache ----

bool ScriptModel::deleteScriptLocal(int id)
{
    const Script existing = getScriptById(id);
    if (existing.id <= 0 || !m_databaseManager)
        return false;
    QSqlQuery q(m_databaseManager->database());
    q.prepare(QStringLiteral("DELETE FROM scripts WHERE id = :id"));
    q.bindValue(QStringLiteral(":id"), id);
    const bool deleted = runOwnWrite({id}, {}, [&q] {
        if (q.exec())
            return true;
        qWarning() << "ScriptModel::deleteScriptLocal - 删除话术失败:" << q.lastError().text();
        return false;
    }, OwnWriteUnit::OwnTransaction);
    if (!deleted)
        return false;
    m_deleteTombstones.remove(id);
    noteScriptsChanged({id});
    return true;
}
