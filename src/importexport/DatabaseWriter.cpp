#include "importexport/DatabaseWriter.h"

#include "core/Global.h"
#include "storage/DatabaseManager.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// A text value: the key's string, or NULL.
QVariant textOrNull(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? QVariant(v.toString()) : QVariant(QMetaType(QMetaType::QString));
}

QString textOrEmpty(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString();
}

int intOrZero(const QJsonValue &v)
{
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    if (d != double(qint64(d)) || d < double(INT_MIN) || d > double(INT_MAX))
        return 0;
    return int(d);
}

int intOf(const QJsonObject &o, const char *key)
{
    return intOrZero(o.value(QLatin1String(key)));
}

QVariant teamIdOf(const QJsonObject &o)
{
    const QJsonValue v = o.value(QLatin1String("team_id"));
    if (v.isUndefined() || v.isNull())
        return QVariant(QMetaType(QMetaType::Int));
    return intOrZero(v);
}

QString nowIso()
{
    return QDateTime::currentDateTime().toString(Qt::ISODate);
}

bool mainOpen(DatabaseManager *manager)
{
    return manager && manager->database().isOpen();
}

} // namespace

DatabaseWriter::DatabaseWriter(DatabaseManager *manager)
    : m_manager(manager)
{
}

template <typename Body>
bool DatabaseWriter::runBatch(const QString &errorTemplate, Body body)
{
    m_lastError.clear();
    if (!m_manager) {
        m_lastError = tr("数据库管理器为空");
        return false;
    }
    QSqlDatabase db = m_manager->database();
    if (!db.isOpen()) {
        m_lastError = errorTemplate.arg(tr("数据库未打开"));
        return false;
    }
    if (!db.transaction()) {
        // Either the store is busy or the caller holds a transaction open:
        // committing here would commit the caller's work with ours.
        m_lastError = errorTemplate.arg(tr("无法开始事务：%1").arg(db.lastError().text()));
        return false;
    }
    try {
        body(db);
        if (!db.commit())
            throw Failure{tr("提交失败：%1").arg(db.lastError().text())};
    } catch (const Failure &failure) {
        db.rollback();
        m_lastError = errorTemplate.arg(failure.message);
        return false;
    } catch (const std::bad_alloc &) {
        db.rollback();
        m_lastError = errorTemplate.arg(QStringLiteral("out of memory"));
        return false;
    }
    return true;
}

void DatabaseWriter::doClear(QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("DELETE FROM scripts")))
        throw Failure{tr("删除话术数据失败：") + q.lastError().text()};
    if (!q.exec(QStringLiteral("DELETE FROM categories")))
        throw Failure{tr("删除分类数据失败：") + q.lastError().text()};
}

void DatabaseWriter::doCategories(QSqlDatabase &db, const QJsonArray &categories, bool clearExisting,
                                  QMap<int, int> &map, QJsonArray *created)
{
    int offset = 0;
    if (!clearExisting) {
        QSqlQuery max(db);
        if (max.exec(QStringLiteral("SELECT MAX(sort_order) FROM categories")) && max.next() && !max.value(0).isNull())
            offset = max.value(0).toInt();
    }
    const int fallbackGroup = defaultGroupId(m_manager);
    QSqlQuery insert(db);
    if (!insert.prepare(QStringLiteral("INSERT INTO categories (name, color, sort_order, created_at, updated_at, "
                                       "cloud_id, team_id, group_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")))
        throw Failure{tr("插入分类失败：") + insert.lastError().text()};
    QSqlQuery groupCloud(db);
    groupCloud.prepare(QStringLiteral("SELECT cloud_id FROM category_groups WHERE id = ?"));
    for (const QJsonValue &value : categories) {
        const QJsonObject o = value.toObject();
        const int sourceId = intOf(o, "id");
        const int wanted = intOf(o, "group_id");
        const int group = (wanted > 0 && groupExists(m_manager, wanted)) ? wanted : fallbackGroup;
        insert.bindValue(0, textOrNull(o, "name"));
        insert.bindValue(1, textOrNull(o, "color"));
        insert.bindValue(2, intOf(o, "sort_order") + offset);
        insert.bindValue(3, textOrNull(o, "created_at"));
        insert.bindValue(4, nowIso());
        insert.bindValue(5, 0);
        insert.bindValue(6, teamIdOf(o));
        insert.bindValue(7, group > 0 ? QVariant(group) : QVariant(QMetaType(QMetaType::Int)));
        if (!insert.exec()) {
            qCritical().noquote() << "DatabaseWriter: 插入分类失败，SQL错误：" << insert.lastError().text();
            throw Failure{tr("插入分类失败：") + insert.lastError().text()};
        }
        const int localId = insert.lastInsertId().toInt();
        map.insert(sourceId, localId);
        if (created) {
            QJsonObject summary{{QStringLiteral("local_id"), localId},
                                {QStringLiteral("name"), textOrEmpty(o, "name")},
                                {QStringLiteral("color"), textOrEmpty(o, "color")}};
            const QJsonValue team = o.value(QLatin1String("team_id"));
            if (!team.isUndefined() && !team.isNull())
                summary.insert(QStringLiteral("team_id"), intOrZero(team));
            if (group > 0) {
                groupCloud.bindValue(0, group);
                if (groupCloud.exec() && groupCloud.next() && groupCloud.value(0).toInt() > 0)
                    summary.insert(QStringLiteral("group_cloud_id"), groupCloud.value(0).toInt());
            }
            created->append(summary);
        }
    }
}

void DatabaseWriter::doScripts(QSqlDatabase &db, const QJsonArray &scripts, const QMap<int, int> &map,
                               QJsonArray *created)
{
    int skipped = 0;
    QSqlQuery insert(db);
    if (!insert.prepare(QStringLiteral(
            "INSERT INTO scripts (category_id, title, plain_content, json_data, image_files, color, text_color, "
            "sort_order, item_type, hotkey, match_keywords, attachment_file, created_at, updated_at, cloud_id, "
            "cloud_category_id, team_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")))
        throw Failure{tr("插入话术失败：") + insert.lastError().text()};
    for (const QJsonValue &value : scripts) {
        const QJsonObject o = value.toObject();
        const int sourceCategory = intOf(o, "category_id");
        if (!map.contains(sourceCategory)) {
            qWarning().noquote() << "DatabaseWriter: 跳过话术，因为分类ID不存在：" << sourceCategory << "话术标题："
                                 << ('"' + textOrEmpty(o, "title") + '"');
            ++skipped;
            continue;
        }
        const int localCategory = map.value(sourceCategory);
        const QString keywords = Global::splitTags(textOrEmpty(o, "match_keywords")).join(QLatin1Char('\n'));
        const QVariant keywordValue = keywords.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(keywords);
        insert.bindValue(0, localCategory);
        insert.bindValue(1, textOrNull(o, "title"));
        insert.bindValue(2, textOrNull(o, "plain_content"));
        insert.bindValue(3, textOrNull(o, "json_data"));
        insert.bindValue(4, textOrNull(o, "image_files"));
        insert.bindValue(5, textOrNull(o, "color"));
        insert.bindValue(6, textOrNull(o, "text_color"));
        insert.bindValue(7, intOf(o, "sort_order"));
        insert.bindValue(8, intOf(o, "item_type"));
        insert.bindValue(9, textOrNull(o, "hotkey"));
        insert.bindValue(10, keywordValue);
        insert.bindValue(11, textOrNull(o, "attachment_file"));
        insert.bindValue(12, textOrNull(o, "created_at"));
        insert.bindValue(13, nowIso());
        insert.bindValue(14, 0);
        insert.bindValue(15, QVariant(QMetaType(QMetaType::Int)));
        insert.bindValue(16, teamIdOf(o));
        if (!insert.exec())
            throw Failure{tr("插入话术失败：") + insert.lastError().text()};
        if (created) {
            QJsonObject summary{{QStringLiteral("local_id"), insert.lastInsertId().toInt()},
                                {QStringLiteral("cloud_category_id"), 0},
                                {QStringLiteral("item_type"), intOf(o, "item_type")},
                                {QStringLiteral("match_keywords"), keywords},
                                {QStringLiteral("category_id"), localCategory}};
            for (const char *key : {"title", "plain_content", "json_data", "image_files", "color", "text_color",
                                    "hotkey", "attachment_file"})
                summary.insert(QLatin1String(key), textOrEmpty(o, key));
            created->append(summary);
        }
    }
    if (skipped > 0)
        qWarning().noquote() << "DatabaseWriter: 总共跳过了" << skipped << "个话术（因为分类不存在）";
}

bool DatabaseWriter::clearAllData()
{
    return runBatch(tr("清空数据失败：%1"), [&](QSqlDatabase &db) { doClear(db); });
}

bool DatabaseWriter::writeCategories(const QJsonArray &categories, bool clearExisting, QMap<int, int> &categoryIdMap,
                                     QJsonArray *createdCategories)
{
    QMap<int, int> map = categoryIdMap;
    QJsonArray created = createdCategories ? *createdCategories : QJsonArray();
    const bool ok = runBatch(tr("写入分类数据失败：%1"), [&](QSqlDatabase &db) {
        doCategories(db, categories, clearExisting, map, createdCategories ? &created : nullptr);
    });
    if (ok) {
        categoryIdMap = map;
        if (createdCategories)
            *createdCategories = created;
    }
    return ok;
}

bool DatabaseWriter::writeScripts(const QJsonArray &scripts, bool clearExisting, const QMap<int, int> &categoryIdMap,
                                  QJsonArray *createdScripts)
{
    Q_UNUSED(clearExisting)
    QJsonArray created = createdScripts ? *createdScripts : QJsonArray();
    const bool ok = runBatch(tr("写入话术数据失败：%1"), [&](QSqlDatabase &db) {
        doScripts(db, scripts, categoryIdMap, createdScripts ? &created : nullptr);
    });
    if (ok && createdScripts)
        *createdScripts = created;
    return ok;
}

bool DatabaseWriter::writeLibrary(const QJsonArray &categories, const QJsonArray &scripts, bool clearExisting,
                                  QMap<int, int> &categoryIdMap, QJsonArray *createdCategories,
                                  QJsonArray *createdScripts)
{
    QMap<int, int> map = categoryIdMap;
    QJsonArray cats = createdCategories ? *createdCategories : QJsonArray();
    QJsonArray scrs = createdScripts ? *createdScripts : QJsonArray();
    const bool ok = runBatch(tr("写入导入数据失败：%1"), [&](QSqlDatabase &db) {
        if (clearExisting)
            doClear(db);
        doCategories(db, categories, clearExisting, map, createdCategories ? &cats : nullptr);
        doScripts(db, scripts, map, createdScripts ? &scrs : nullptr);
    });
    if (ok) {
        categoryIdMap = map;
        if (createdCategories)
            *createdCategories = cats;
        if (createdScripts)
            *createdScripts = scrs;
    }
    return ok;
}

int DatabaseWriter::defaultGroupId(DatabaseManager *manager)
{
    if (!mainOpen(manager))
        return 0;
    QSqlQuery q(manager->database());
    if (q.exec(QStringLiteral("SELECT id FROM category_groups WHERE name IN ('默认分类','默认分组') "
                              "ORDER BY sort_order ASC, id ASC LIMIT 1"))
        && q.next())
        return q.value(0).toInt();
    q.prepare(QStringLiteral(
        "SELECT id FROM category_groups WHERE TRIM(name) <> :ai_temp ORDER BY sort_order ASC, id ASC LIMIT 1"));
    q.bindValue(QStringLiteral(":ai_temp"), QStringLiteral("AI分组（临时）"));
    if (q.exec() && q.next())
        return q.value(0).toInt();
    if (q.exec(QStringLiteral("SELECT MIN(id) FROM category_groups")) && q.next() && !q.value(0).isNull())
        return qMax(0, q.value(0).toInt());
    return 0;
}

bool DatabaseWriter::groupExists(DatabaseManager *manager, int groupId)
{
    if (groupId <= 0 || !mainOpen(manager))
        return false;
    QSqlQuery q(manager->database());
    q.prepare(QStringLiteral("SELECT 1 FROM category_groups WHERE id = ? LIMIT 1"));
    q.addBindValue(groupId);
    return q.exec() && q.next();
}

int DatabaseWriter::groupIdForCloudId(DatabaseManager *manager, int cloudGroupId)
{
    if (!mainOpen(manager))
        return 0;
    if (cloudGroupId > 0) {
        QSqlQuery q(manager->database());
        q.prepare(QStringLiteral("SELECT id FROM category_groups WHERE cloud_id = ? LIMIT 1"));
        q.addBindValue(cloudGroupId);
        if (q.exec() && q.next() && q.value(0).toInt() > 0)
            return q.value(0).toInt();
    }
    return defaultGroupId(manager);
}
