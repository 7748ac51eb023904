#include "cloud/sync/IncrementalProcessor.h"

#include "cloud/sync/CloudDownloaderRecords.h"
#include "storage/DatabaseManager.h"

#include <QDebug>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <exception>

using namespace CloudRecords;

namespace {

const QString kDefaultGroupNameA = QStringLiteral("默认分类");
const QString kDefaultGroupNameB = QStringLiteral("默认分组");

// SELECT of one integer; -1 when the query fails or finds no row.
int selectId(QSqlQuery &q)
{
    if (!q.exec()) {
        q.finish();
        return -1;
    }
    const int id = q.next() ? q.value(0).toInt() : -1;
    q.finish();
    return id;
}


} // namespace

QSqlQuery &IncrementalProcessor::stmt(const QString &sql)
{
    return m_statements->get(sql);
}

IncrementalProcessor::IncrementalProcessor(DatabaseManager *databaseManager, QObject *parent)
    : QObject(parent)
    , m_databaseManager(databaseManager)
{
}

bool IncrementalProcessor::processIncrementalData(const QJsonObject &data)
{
    m_skippedRows = 0;
    if (!m_databaseManager) {
        qWarning() << "IncrementalProcessor::processIncrementalData - 数据库管理器未设置";
        return false;
    }
    const QJsonArray deletions = data.value(QStringLiteral("deletions")).toArray();
    const QJsonArray groups = data.value(QStringLiteral("category_groups")).toArray();
    const QJsonArray categories = data.value(QStringLiteral("categories")).toArray();
    const QJsonArray scripts = data.value(QStringLiteral("scripts")).toArray();
    const QJsonArray phrases = data.value(QStringLiteral("frequent_phrases")).toArray();
    if (deletions.isEmpty() && groups.isEmpty() && categories.isEmpty() && scripts.isEmpty() && phrases.isEmpty())
        return true;

    m_db = m_databaseManager->database();
    StatementCache cache(m_db);
    m_statements = &cache;
    struct Reset {
        IncrementalProcessor *self;
        ~Reset() { self->m_statements = nullptr; }
    } reset{this};

    try {
        if (!deletions.isEmpty()) {
            emit processingProgress(tr("正在处理删除操作..."));
            processDeletions(deletions);
        }
        if (!groups.isEmpty()) {
            emit processingProgress(tr("正在同步一级分组..."));
            processCategoryGroups(groups);
            emit categoriesChanged();
        }
        if (!categories.isEmpty()) {
            emit processingProgress(tr("正在同步分类..."));
            processCategories(categories);
            emit categoriesChanged();
        }
        if (!scripts.isEmpty()) {
            emit processingProgress(tr("正在同步话术..."));
            processScripts(scripts);
            if (m_imageDownloadService)
                emit processingProgress(tr("正在下载话术图片..."));
            else
                qWarning() << "IncrementalProcessor::processIncrementalData - 图片下载服务未设置，跳过图片下载";
            emit scriptsChanged();
        }
        if (!phrases.isEmpty()) {
            emit processingProgress(tr("正在同步常用短语..."));
            processFrequentPhrases(phrases);
            emit frequentPhrasesChanged();
        }
    } catch (const std::exception &e) {
        qWarning() << "IncrementalProcessor::processIncrementalData - ❌ 处理增量数据异常:" << e.what();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Deletions

void IncrementalProcessor::processDeletions(const QJsonArray &deletions)
{
    for (int i = 0; i < deletions.size(); ++i) {
        const QJsonObject record = objectAt(deletions, i);
        const QString type = record.value(QStringLiteral("record_type")).toString();
        const int cloudId = toInt(record.value(QStringLiteral("record_id")));
        // Rows without a cloud id carry 0 locally: a record id below 1 would
        // match every one of them.
        if (cloudId < 1) {
            qWarning() << "IncrementalProcessor::processDeletions - 忽略无效的删除记录 type =" << type << "record_id =" << cloudId;
            continue;
        }
        if (type == QLatin1String("category"))
            deleteCategoryByCloudId(cloudId);
        else if (type == QLatin1String("script"))
            deleteScriptByCloudId(cloudId);
        else if (type == QLatin1String("category_group"))
            deleteCategoryGroupByCloudId(cloudId);
        else if (type == QLatin1String("frequent_phrase"))
            deleteFrequentPhraseByCloudId(cloudId);
        else
            qWarning() << "IncrementalProcessor::processDeletions - 未知的删除记录类型:" << type;
    }
}

void IncrementalProcessor::deleteCategoryByCloudId(int cloudId)
{
    QSqlQuery &find = stmt(QStringLiteral("SELECT id FROM categories WHERE cloud_id = ?"));
    find.bindValue(0, cloudId);
    const int localId = selectId(find);
    if (localId < 0)
        return;
    QSqlQuery &scripts = stmt(QStringLiteral("DELETE FROM scripts WHERE category_id = ?"));
    scripts.bindValue(0, localId);
    if (!scripts.exec()) {
        qWarning() << "IncrementalProcessor::deleteCategoryByCloudId - 删除分类下的话术失败:" << scripts.lastError().text();
        skipRow();
    }
    scripts.finish();
    QSqlQuery &del = stmt(QStringLiteral("DELETE FROM categories WHERE cloud_id = ?"));
    del.bindValue(0, cloudId);
    if (!del.exec()) {
        qWarning() << "IncrementalProcessor::deleteCategoryByCloudId - ❌ 分类删除失败:" << del.lastError().text();
        del.finish();
        skipRow();
        return;
    }
    del.finish();
    emit categoriesChanged();
    emit scriptsChanged();
}

void IncrementalProcessor::deleteScriptByCloudId(int cloudId)
{
    QSqlQuery &find = stmt(QStringLiteral("SELECT id FROM scripts WHERE cloud_id = ?"));
    find.bindValue(0, cloudId);
    if (selectId(find) < 0)
        return;
    QSqlQuery &del = stmt(QStringLiteral("DELETE FROM scripts WHERE cloud_id = ?"));
    del.bindValue(0, cloudId);
    if (!del.exec()) {
        qWarning() << "IncrementalProcessor::deleteScriptByCloudId - ❌ 话术删除失败:" << del.lastError().text();
        del.finish();
        skipRow();
        return;
    }
    del.finish();
    emit scriptsChanged();
}

void IncrementalProcessor::deleteCategoryGroupByCloudId(int cloudId)
{
    QSqlQuery &find = stmt(QStringLiteral("SELECT id FROM category_groups WHERE cloud_id = ?"));
    find.bindValue(0, cloudId);
    const int localId = selectId(find);
    if (localId >= 1) {
        QSqlQuery &scripts = stmt(QStringLiteral("DELETE FROM scripts WHERE category_id IN "
                                                       "(SELECT id FROM categories WHERE group_id = ?)"));
        scripts.bindValue(0, localId);
        if (!scripts.exec()) {
            qWarning() << "IncrementalProcessor::deleteCategoryGroupByCloudId - 一级分组下话术删除失败:" << scripts.lastError().text();
            skipRow();
        }
        scripts.finish();
        QSqlQuery &cats = stmt(QStringLiteral("DELETE FROM categories WHERE group_id = ?"));
        cats.bindValue(0, localId);
        if (!cats.exec()) {
            qWarning() << "IncrementalProcessor::deleteCategoryGroupByCloudId - 一级分组下分类删除失败:" << cats.lastError().text();
            skipRow();
        }
        cats.finish();
        QSqlQuery &del = stmt(QStringLiteral("DELETE FROM category_groups WHERE id = ?"));
        del.bindValue(0, localId);
        if (!del.exec()) {
            qWarning() << "IncrementalProcessor::deleteCategoryGroupByCloudId - 一级分组删除失败:" << del.lastError().text();
            del.finish();
            skipRow();
            return;
        }
        del.finish();
    } else {
        QSqlQuery &del = stmt(QStringLiteral("DELETE FROM category_groups WHERE cloud_id = ?"));
        del.bindValue(0, cloudId);
        if (!del.exec()) {
            qWarning() << "IncrementalProcessor::deleteCategoryGroupByCloudId - 按 cloud_id 删除一级分组失败:" << del.lastError().text();
            del.finish();
            skipRow();
            return;
        }
        del.finish();
    }
    emit categoriesChanged();
    emit scriptsChanged();
}

void IncrementalProcessor::deleteFrequentPhraseByCloudId(int cloudId)
{
    QSqlQuery &del = stmt(QStringLiteral("DELETE FROM frequent_phrases WHERE cloud_id = ?"));
    del.bindValue(0, cloudId);
    if (!del.exec()) {
        qWarning() << "IncrementalProcessor::deleteFrequentPhraseByCloudId - ❌ 常用短语删除失败:" << del.lastError().text();
        del.finish();
        skipRow();
        return;
    }
    del.finish();
    emit frequentPhrasesChanged();
}

// ---------------------------------------------------------------------------
// Category groups and categories

void IncrementalProcessor::processCategoryGroups(const QJsonArray &groups)
{
    for (int i = 0; i < groups.size(); ++i) {
        const QJsonObject g = objectAt(groups, i);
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

        QSqlQuery &find = stmt(QStringLiteral("SELECT id FROM category_groups WHERE cloud_id = ?"));
        find.bindValue(0, cloudId);
        if (selectId(find) >= 0) {
            QSqlQuery &up = stmt(QStringLiteral("UPDATE category_groups SET name = ?, short_name = ?, color = ?, "
                                                      "sort_order = ?, team_id = ?, created_at = ?, updated_at = ? "
                                                      "WHERE cloud_id = ?"));
            up.bindValue(0, name);
            up.bindValue(1, shortName);
            up.bindValue(2, color);
            up.bindValue(3, sortOrder);
            up.bindValue(4, team);
            up.bindValue(5, createdAt);
            up.bindValue(6, updatedAt);
            up.bindValue(7, cloudId);
            if (!up.exec()) {
                qWarning() << "IncrementalProcessor::processCategoryGroups - 更新一级分组失败:" << up.lastError().text();
                skipRow();
            }
            up.finish();
            continue;
        }

        QSqlQuery &adopt = stmt(QStringLiteral("SELECT id FROM category_groups WHERE cloud_id IS NULL AND "
                                                     "name IN (?, ?) ORDER BY id ASC LIMIT 1"));
        adopt.bindValue(0, kDefaultGroupNameA);
        adopt.bindValue(1, kDefaultGroupNameB);
        const int defaultId = selectId(adopt);
        if (defaultId >= 0) {
            QSqlQuery &up = stmt(QStringLiteral("UPDATE category_groups SET cloud_id = ?, name = ?, "
                                                      "short_name = ?, color = ?, sort_order = ?, team_id = ?, "
                                                      "created_at = ?, updated_at = ? WHERE id = ?"));
            up.bindValue(0, cloudId);
            up.bindValue(1, name);
            up.bindValue(2, shortName);
            up.bindValue(3, color);
            up.bindValue(4, sortOrder);
            up.bindValue(5, team);
            up.bindValue(6, createdAt);
            up.bindValue(7, updatedAt);
            up.bindValue(8, defaultId);
            if (!up.exec()) {
                qWarning() << "IncrementalProcessor::processCategoryGroups - 复用默认一级分组失败:" << up.lastError().text();
                skipRow();
            }
            up.finish();
            continue;
        }

        QSqlQuery &ins = stmt(QStringLiteral("INSERT INTO category_groups (name, short_name, color, sort_order, "
                                                   "created_at, updated_at, cloud_id, team_id) "
                                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        ins.bindValue(0, name);
        ins.bindValue(1, shortName);
        ins.bindValue(2, color);
        ins.bindValue(3, sortOrder);
        ins.bindValue(4, createdAt);
        ins.bindValue(5, updatedAt);
        ins.bindValue(6, cloudId);
        ins.bindValue(7, team);
        if (!ins.exec()) {
            qWarning() << "IncrementalProcessor::processCategoryGroups - 插入一级分组失败:" << ins.lastError().text();
            skipRow();
        }
        ins.finish();
    }
}

int IncrementalProcessor::ensureDefaultGroupId(QSqlDatabase &db)
{
    QSqlQuery named(db);
    named.prepare(QStringLiteral("SELECT id FROM category_groups WHERE name IN ('默认分类','默认分组') "
                                               "ORDER BY sort_order ASC, id ASC LIMIT 1"));
    int id = selectId(named);
    if (id >= 0)
        return id;
    QSqlQuery first(db);
    first.prepare(QStringLiteral("SELECT id FROM category_groups ORDER BY sort_order ASC, id ASC LIMIT 1"));
    id = selectId(first);
    if (id >= 0)
        return id;
    QSqlQuery ins(db);
    ins.prepare(QStringLiteral("INSERT INTO category_groups (name, short_name, color, sort_order, "
                                             "created_at, updated_at) VALUES (?, ?, ?, ?, CURRENT_TIMESTAMP, "
                                             "CURRENT_TIMESTAMP)"));
    ins.bindValue(0, kDefaultGroupNameB);
    ins.bindValue(1, nullText());
    ins.bindValue(2, nullText());
    ins.bindValue(3, 1);
    if (!ins.exec()) {
        qWarning() << "IncrementalProcessor::ensureDefaultGroupId - 创建默认一级分组失败:" << ins.lastError().text();
        ins.finish();
        return -1;
    }
    const int newId = ins.lastInsertId().toInt();
    ins.finish();
    return newId;
}

QVariant IncrementalProcessor::resolveCategoryGroupId(QSqlDatabase &db, const QJsonObject &category,
                                                      int categoryCloudId, const QString &categoryName)
{
    const QJsonValue groupValue = category.value(QStringLiteral("group_id"));
    if (!groupValue.isUndefined() && !groupValue.isNull()) {
        const int groupCloudId = toInt(groupValue);
        if (groupCloudId > 0) {
            QSqlQuery find(db);
    find.prepare(QStringLiteral("SELECT id FROM category_groups WHERE cloud_id = ?"));
            find.bindValue(0, groupCloudId);
            const int localId = selectId(find);
            if (localId >= 0)
                return localId;
            qWarning() << "IncrementalProcessor::resolveCategoryGroupId -"
                       << "二级分类找不到一级分组映射，回退默认分组"
                       << "categoryCloudId =" << categoryCloudId << "categoryName =" << categoryName
                       << "cloudGroupId =" << groupCloudId;
        }
    }
    const int fallback = ensureDefaultGroupId(db);
    return fallback >= 1 ? QVariant(fallback) : nullInt();
}

void IncrementalProcessor::processCategories(const QJsonArray &categories)
{
    for (int i = 0; i < categories.size(); ++i) {
        const QJsonObject c = objectAt(categories, i);
        QSqlQuery &find = stmt(QStringLiteral("SELECT id FROM categories WHERE cloud_id = ?"));
        find.bindValue(0, toInt(c.value(QStringLiteral("id"))));
        const int localId = selectId(find);
        if (localId >= 0)
            updateCategory(c, localId);
        else
            insertCategory(c);
    }
}

void IncrementalProcessor::insertCategory(const QJsonObject &c)
{
    const int cloudId = toInt(c.value(QStringLiteral("id")));
    const QVariant name = toText(c.value(QStringLiteral("name")));
    const QVariant group = resolveCategoryGroupId(m_db, c, cloudId, name.toString());
    QSqlQuery &ins = stmt(QStringLiteral("INSERT INTO categories (name, color, group_id, sort_order, created_at, "
                                               "updated_at, cloud_id, team_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    ins.bindValue(0, name);
    ins.bindValue(1, toText(c.value(QStringLiteral("color"))));
    ins.bindValue(2, group);
    ins.bindValue(3, toInt(c.value(QStringLiteral("sort_order"))));
    ins.bindValue(4, toText(c.value(QStringLiteral("created_at"))));
    ins.bindValue(5, toText(c.value(QStringLiteral("updated_at"))));
    ins.bindValue(6, cloudId);
    ins.bindValue(7, teamId(c));
    if (!ins.exec()) {
        qWarning() << "IncrementalProcessor::insertCategory - ❌ 创建分类失败:" << ins.lastError().text();
        qWarning() << "IncrementalProcessor::insertCategory - 失败的分类 - 云端ID:" << cloudId << "名称:" << name.toString();
        skipRow();
    }
    ins.finish();
}

void IncrementalProcessor::updateCategory(const QJsonObject &c, int localId)
{
    const int cloudId = toInt(c.value(QStringLiteral("id")));
    const QVariant name = toText(c.value(QStringLiteral("name")));

    QVariant group;
    if (c.contains(QStringLiteral("group_id"))) {
        group = resolveCategoryGroupId(m_db, c, cloudId, name.toString());
    } else {
        QSqlQuery &current = stmt(QStringLiteral("SELECT group_id FROM categories WHERE id = ?"));
        current.bindValue(0, localId);
        const int currentGroup = selectId(current);
        if (currentGroup >= 1) {
            group = currentGroup;
        } else {
            const int fallback = ensureDefaultGroupId(m_db);
            group = fallback >= 1 ? QVariant(fallback) : nullInt();
        }
    }

    // The cloud sends a personal category's "team_id" as null: a category that
    // went back to personal scope must leave its team here too. Only a reply
    // without the key keeps the local team.
    QVariant team;
    const QJsonValue teamValue = c.value(QStringLiteral("team_id"));
    if (teamValue.isNull()) {
        team = nullInt();
    } else if (!teamValue.isUndefined()) {
        team = toInt(teamValue);
    } else {
        QSqlQuery &current = stmt(QStringLiteral("SELECT team_id FROM categories WHERE id = ?"));
        current.bindValue(0, localId);
        team = nullInt();
        if (current.exec() && current.next())
            team = current.value(0);
        current.finish();
    }

    QSqlQuery &up = stmt(QStringLiteral("UPDATE categories SET name=?, color=?, group_id=?, sort_order=?, "
                                              "updated_at=?, team_id=? WHERE id=?"));
    up.bindValue(0, name);
    up.bindValue(1, toText(c.value(QStringLiteral("color"))));
    up.bindValue(2, group);
    up.bindValue(3, toInt(c.value(QStringLiteral("sort_order"))));
    up.bindValue(4, toText(c.value(QStringLiteral("updated_at"))));
    up.bindValue(5, team);
    up.bindValue(6, localId);
    if (!up.exec()) {
        qWarning() << "IncrementalProcessor::updateCategory - ❌ 更新分类失败:" << up.lastError().text();
        qWarning() << "IncrementalProcessor::updateCategory - 失败的分类 - 云端ID:" << cloudId << "本地ID:" << localId << "名称:" << name.toString();
        skipRow();
    }
    up.finish();
}

// ---------------------------------------------------------------------------
// Scripts

int IncrementalProcessor::findLocalCategoryId(int cloudCategoryId)
{
    QSqlQuery &find = stmt(QStringLiteral("SELECT id FROM categories WHERE cloud_id = ?"));
    find.bindValue(0, cloudCategoryId);
    return selectId(find);
}

void IncrementalProcessor::processScripts(const QJsonArray &scripts)
{
    for (int i = 0; i < scripts.size(); ++i) {
        const QJsonObject s = objectAt(scripts, i);
        QSqlQuery &find = stmt(QStringLiteral("SELECT id FROM scripts WHERE cloud_id = ?"));
        find.bindValue(0, toInt(s.value(QStringLiteral("id"))));
        const int localId = selectId(find);
        if (localId >= 0)
            updateScript(s, localId);
        else
            insertScript(s);
    }
}

void IncrementalProcessor::insertScript(const QJsonObject &s)
{
    const int cloudCategoryId = toInt(s.value(QStringLiteral("category_id")));
    const int categoryId = findLocalCategoryId(cloudCategoryId);
    if (categoryId < 0) {
        qWarning() << "IncrementalProcessor::insertScript - 找不到云端分类ID对应的本地分类:" << cloudCategoryId;
        skipRow();
        return;
    }
    const ScriptValues v = scriptValues(s);
    const QVariant textColor = s.contains(QStringLiteral("text_color")) ? toText(s.value(QStringLiteral("text_color")))
                                                                         : nullText();
    QSqlQuery &ins = stmt(QStringLiteral("INSERT INTO scripts (category_id, title, plain_content, json_data, "
                                               "image_files, color, text_color, sort_order, item_type, hotkey, "
                                               "match_keywords, attachment_file, created_at, updated_at, cloud_id, "
                                               "team_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    ins.bindValue(0, categoryId);
    ins.bindValue(1, v.title);
    ins.bindValue(2, v.plainContent);
    ins.bindValue(3, v.jsonData);
    ins.bindValue(4, v.imageFiles);
    ins.bindValue(5, v.color);
    ins.bindValue(6, textColor);
    ins.bindValue(7, v.sortOrder);
    ins.bindValue(8, v.itemType);
    ins.bindValue(9, v.hotkey);
    ins.bindValue(10, v.matchKeywords);
    ins.bindValue(11, v.attachmentFile);
    ins.bindValue(12, v.createdAt);
    ins.bindValue(13, v.updatedAt);
    ins.bindValue(14, v.cloudId);
    ins.bindValue(15, v.teamId);
    if (!ins.exec()) {
        qWarning() << "IncrementalProcessor::insertScript - ❌ 创建话术失败:" << ins.lastError().text();
        qWarning() << "IncrementalProcessor::insertScript - 失败的话术 - 云端ID:" << v.cloudId << "标题:" << v.title.toString();
        skipRow();
    }
    ins.finish();
}

void IncrementalProcessor::updateScript(const QJsonObject &s, int localId)
{
    const int cloudCategoryId = toInt(s.value(QStringLiteral("category_id")));
    const int categoryId = findLocalCategoryId(cloudCategoryId);
    if (categoryId < 0) {
        qWarning() << "IncrementalProcessor::updateScript - 找不到云端分类ID对应的本地分类:" << cloudCategoryId;
        skipRow();
        return;
    }
    const ScriptValues v = scriptValues(s);
    QVariant textColor;
    if (s.contains(QStringLiteral("text_color"))) {
        textColor = toText(s.value(QStringLiteral("text_color")));
    } else {
        QSqlQuery &current = stmt(QStringLiteral("SELECT text_color FROM scripts WHERE id = ?"));
        current.bindValue(0, localId);
        textColor = nullText();
        if (current.exec() && current.next())
            textColor = current.value(0);
        current.finish();
    }
    QSqlQuery &up = stmt(QStringLiteral("UPDATE scripts SET category_id=?, title=?, plain_content=?, "
                                              "json_data=?, image_files=?, color=?, text_color=?, sort_order=?, "
                                              "item_type=?, hotkey=?, match_keywords=?, attachment_file=?, "
                                              "updated_at=?, team_id=? WHERE id=?"));
    up.bindValue(0, categoryId);
    up.bindValue(1, v.title);
    up.bindValue(2, v.plainContent);
    up.bindValue(3, v.jsonData);
    up.bindValue(4, v.imageFiles);
    up.bindValue(5, v.color);
    up.bindValue(6, textColor);
    up.bindValue(7, v.sortOrder);
    up.bindValue(8, v.itemType);
    up.bindValue(9, v.hotkey);
    up.bindValue(10, v.matchKeywords);
    up.bindValue(11, v.attachmentFile);
    up.bindValue(12, v.updatedAt);
    up.bindValue(13, v.teamId);
    up.bindValue(14, localId);
    if (!up.exec()) {
        qWarning() << "IncrementalProcessor::updateScript - ❌ 更新话术失败:" << up.lastError().text();
        qWarning() << "IncrementalProcessor::updateScript - 失败的话术 - 云端ID:" << v.cloudId << "本地ID:" << localId << "标题:" << v.title.toString();
        skipRow();
    }
    up.finish();
}

// ---------------------------------------------------------------------------
// Frequent phrases

void IncrementalProcessor::processFrequentPhrases(const QJsonArray &phrases)
{
    for (int i = 0; i < phrases.size(); ++i) {
        const QJsonObject p = objectAt(phrases, i);
        const int cloudId = toInt(p.value(QStringLiteral("id")));
        const QJsonValue contentValue = p.value(QStringLiteral("content"));
        const QVariant content = contentValue.isString() ? QVariant(contentValue.toString().trimmed()) : nullText();
        const int sortOrder = toInt(p.value(QStringLiteral("sort_order")));
        const QVariant createdAt = toText(p.value(QStringLiteral("created_at")));
        const QVariant updatedAt = toText(p.value(QStringLiteral("updated_at")));

        QSqlQuery &find = stmt(QStringLiteral("SELECT id FROM frequent_phrases WHERE cloud_id = ?"));
        find.bindValue(0, cloudId);
        if (selectId(find) >= 0) {
            QSqlQuery &up = stmt(QStringLiteral("UPDATE frequent_phrases SET content = ?, sort_order = ?, "
                                                      "created_at = ?, updated_at = ? WHERE cloud_id = ?"));
            up.bindValue(0, content);
            up.bindValue(1, sortOrder);
            up.bindValue(2, createdAt);
            up.bindValue(3, updatedAt);
            up.bindValue(4, cloudId);
            if (!up.exec()) {
                qWarning() << "IncrementalProcessor::processFrequentPhrases - 更新常用短语失败:" << up.lastError().text();
                skipRow();
            }
            up.finish();
            continue;
        }
        QSqlQuery &ins = stmt(QStringLiteral("INSERT INTO frequent_phrases (cloud_id, content, sort_order, "
                                                   "created_at, updated_at) VALUES (?, ?, ?, ?, ?)"));
        ins.bindValue(0, cloudId);
        ins.bindValue(1, content);
        ins.bindValue(2, sortOrder);
        ins.bindValue(3, createdAt);
        ins.bindValue(4, updatedAt);
        if (!ins.exec()) {
            qWarning() << "IncrementalProcessor::processFrequentPhrases - 创建常用短语失败:" << ins.lastError().text();
            skipRow();
        }
        ins.finish();
    }
}
