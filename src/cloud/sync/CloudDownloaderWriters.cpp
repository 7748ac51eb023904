// Writing a full download into the local store: one transaction that clears
// the library (for a rebuild) and writes groups, categories and scripts, so
// that the library either holds the whole download or stays as it was.

#include "cloud/sync/CloudDownloader.h"

#include "cloud/sync/CloudDownloaderRecords.h"
#include "cloud/sync/ImageDownloadService.h"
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

// Abandons the write; the whole transaction is rolled back and the text is
// what the job reports.
struct WriteFailure {
    QString text;
};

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

void CloudDownloader::writeFullDownload(bool confirmAfterwards)
{
    if (!m_databaseManager) {
        finishWithFailure(tr("数据库管理器未初始化"));
        return;
    }
    const bool writesCategories = m_hasCategories;
    if (!m_databaseManager->beginTransaction()) {
        if (writesCategories) {
            qWarning() << "CloudDownloader::writeFullDownload - 无法开始分类数据库事务";
            finishWithFailure(tr("无法开始分类数据库事务"));
        } else {
            qWarning() << "CloudDownloader::writeFullDownload - 无法开始话术数据库事务";
            finishWithFailure(tr("无法开始话术数据库事务"));
        }
        return;
    }

    StatementCache cache(m_databaseManager->database());
    m_statements = &cache;
    struct Reset {
        CloudDownloader *self;
        ~Reset() { self->m_statements = nullptr; }
    } reset{this};

    int writtenScripts = 0;
    QString failure;
    try {
        if (m_rebuild && !clearLocalLibrary(QStringLiteral("全量重建")))
            throw WriteFailure{tr("重建本地内容失败")};
        if (m_hasGroups)
            processCategoryGroups(m_groups);
        if (m_hasCategories)
            processCategories(m_categories);
        if (m_hasFirstCategoryScripts) {
            QSqlQuery &find = cache.get(QStringLiteral("SELECT id FROM categories WHERE cloud_id = ?"));
            find.bindValue(0, m_firstCategoryCloudId);
            const int localId = selectId(find);
            if (localId >= 0) {
                m_localCategoryId = localId;
                writtenScripts += mergeCategoryScripts(localId, m_firstCategoryScripts, m_firstCategoryReplyId);
                m_downloadedCategoryIds.insert(localId);
            } else {
                qWarning() << "CloudDownloader::writeFullDownload - 找不到云端分类ID对应的本地分类ID:" << m_firstCategoryCloudId;
            }
        }
        if (m_hasScripts)
            writtenScripts += processScripts(m_scripts);
    } catch (const WriteFailure &f) {
        failure = f.text;
    } catch (const std::exception &e) {
        failure = tr("处理话术数据异常: %1").arg(QString::fromUtf8(e.what()));
    }
    if (!failure.isEmpty()) {
        m_databaseManager->rollbackTransaction();
        finishWithFailure(failure);
        return;
    }
    if (!m_databaseManager->commitTransaction()) {
        qWarning() << "CloudDownloader::writeFullDownload - 下载数据事务提交失败";
        m_databaseManager->rollbackTransaction();
        finishWithFailure(m_hasScripts ? tr("提交话术数据事务失败") : tr("提交分类数据事务失败"));
        return;
    }

    // Listeners read the committed rows.
    const bool categoriesChanged = m_rebuild || m_hasGroups || m_hasCategories || !confirmAfterwards;
    const bool scriptsChanged = m_rebuild || m_hasScripts || m_hasFirstCategoryScripts;
    m_categoriesDownloaded = m_hasCategories || !confirmAfterwards;
    m_scriptsDownloaded = m_hasScripts || !confirmAfterwards;
    if (categoriesChanged)
        emit categoriesReady();
    if (scriptsChanged)
        emit scriptsReady();

    if (!confirmAfterwards) {
        // The account holds no categories: nothing more to fetch or confirm.
        finishWithSuccess();
        return;
    }
    if (writtenScripts > 0)
        downloadScriptImages(m_hasScripts ? m_scripts : m_firstCategoryScripts);
    if (m_state == Idle)
        return;   // ended while the images were requested
    confirmFullSyncComplete();
}

bool CloudDownloader::clearLocalLibrary(const QString &context)
{
    // Runs inside the write transaction: a failure rolls the whole write back.
    const char *steps[][2] = {{"DELETE FROM scripts", "清理话术失败："},
                              {"DELETE FROM categories", "清理分类失败："},
                              {"DELETE FROM category_groups", "清理一级分组失败："}};
    QSqlQuery q(m_databaseManager->database());
    for (const auto &step : steps) {
        if (!q.exec(QString::fromLatin1(step[0]))) {
            qWarning().noquote() << "CloudDownloader::clearLocalLibrary -" << context << QString::fromUtf8(step[1])
                                 << q.lastError().text();
            return false;
        }
    }
    return true;
}

bool CloudDownloader::hasSyncedCategoryGroups()
{
    if (!m_databaseManager)
        return false;
    QSqlQuery q(m_databaseManager->database());
    if (!q.exec(QStringLiteral("SELECT COUNT(1) FROM category_groups WHERE cloud_id IS NOT NULL AND cloud_id > 0"))) {
        qWarning() << "CloudDownloader::hasSyncedCategoryGroups - 检查一级分类同步状态失败:" << q.lastError().text();
        return false;
    }
    return q.next() && q.value(0).toInt() > 0;
}

void CloudDownloader::processCategoryGroups(const QJsonArray &groups)
{
    StatementCache &cache = *m_statements;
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

        QSqlQuery &find = cache.get(QStringLiteral("SELECT id FROM category_groups WHERE cloud_id = ?"));
        find.bindValue(0, cloudId);
        if (selectId(find) >= 0) {
            QSqlQuery &up = cache.get(QStringLiteral("UPDATE category_groups SET name = ?, short_name = ?, color = ?, "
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
            if (!up.exec())
                qWarning() << "CloudDownloader::processCategoryGroups - 更新一级分类失败:" << up.lastError().text();
            up.finish();
            continue;
        }
        QSqlQuery &adopt = cache.get(QStringLiteral("SELECT id FROM category_groups WHERE cloud_id IS NULL AND "
                                                    "name IN (?, ?) ORDER BY id ASC LIMIT 1"));
        adopt.bindValue(0, kDefaultGroupNameA);
        adopt.bindValue(1, kDefaultGroupNameB);
        const int defaultId = selectId(adopt);
        if (defaultId >= 0) {
            QSqlQuery &up = cache.get(QStringLiteral("UPDATE category_groups SET cloud_id = ?, name = ?, "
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
            if (!up.exec())
                qWarning() << "CloudDownloader::processCategoryGroups - 复用默认一级分类失败:" << up.lastError().text();
            up.finish();
            continue;
        }
        QSqlQuery &ins = cache.get(QStringLiteral("INSERT INTO category_groups (name, short_name, color, sort_order, "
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
        if (!ins.exec())
            qWarning() << "CloudDownloader::processCategoryGroups - 插入一级分类失败:" << ins.lastError().text();
        ins.finish();
    }
}

int CloudDownloader::defaultGroupId()
{
    StatementCache &cache = *m_statements;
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
    ins.bindValue(0, kDefaultGroupNameB);
    ins.bindValue(1, nullText());
    ins.bindValue(2, nullText());
    ins.bindValue(3, 1);
    if (!ins.exec()) {
        qWarning() << "CloudDownloader::defaultGroupId - 创建默认一级分组失败:" << ins.lastError().text();
        ins.finish();
        return -1;
    }
    const int newId = ins.lastInsertId().toInt();
    ins.finish();
    return newId;
}

QVariant CloudDownloader::resolveCategoryGroup(const QJsonObject &category, int categoryCloudId, const QString &name)
{
    const QJsonValue groupValue = category.value(QStringLiteral("group_id"));
    if (!groupValue.isUndefined() && !groupValue.isNull()) {
        const int groupCloudId = toInt(groupValue);
        if (groupCloudId >= 1) {
            QSqlQuery &find = m_statements->get(QStringLiteral("SELECT id FROM category_groups WHERE cloud_id = ?"));
            find.bindValue(0, groupCloudId);
            const int localId = selectId(find);
            if (localId >= 0)
                return localId;
            qWarning() << "CloudDownloader::resolveCategoryGroup - 二级分类找不到对应一级分类映射，回退默认分组"
                       << "categoryCloudId =" << categoryCloudId << "categoryName =" << name
                       << "cloudGroupId =" << groupCloudId;
        }
    }
    const int fallback = defaultGroupId();
    return fallback >= 1 ? QVariant(fallback) : nullInt();
}

void CloudDownloader::processCategories(const QJsonArray &categories)
{
    for (int i = 0; i < categories.size(); ++i) {
        const QJsonObject c = objectAt(categories, i);
        const int cloudId = toInt(c.value(QStringLiteral("id")));
        const QVariant name = toText(c.value(QStringLiteral("name")));
        const QVariant group = resolveCategoryGroup(c, cloudId, name.toString());
        QSqlQuery &ins = m_statements->get(QStringLiteral("INSERT INTO categories (name, color, group_id, sort_order, "
                                                          "created_at, updated_at, cloud_id, team_id) "
                                                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        ins.bindValue(0, name);
        ins.bindValue(1, toText(c.value(QStringLiteral("color"))));
        ins.bindValue(2, group);
        ins.bindValue(3, toInt(c.value(QStringLiteral("sort_order"))));
        ins.bindValue(4, toText(c.value(QStringLiteral("created_at"))));
        ins.bindValue(5, toText(c.value(QStringLiteral("updated_at"))));
        ins.bindValue(6, cloudId);
        ins.bindValue(7, teamId(c));
        if (!ins.exec()) {
            qWarning() << "CloudDownloader::processCategories - 插入分类失败:" << ins.lastError().text();
            ins.finish();
            throw WriteFailure{tr("处理分类数据异常: %1").arg(tr("插入分类数据失败"))};
        }
        ins.finish();
    }
}

int CloudDownloader::processScripts(const QJsonArray &scripts)
{
    // Local category of every cloud category id (the first row when a cloud
    // id is stored twice).
    QHash<int, int> localCategory;
    {
        QSqlQuery q(m_databaseManager->database());
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral("SELECT id, cloud_id FROM categories WHERE cloud_id IS NOT NULL ORDER BY id ASC"))) {
            while (q.next()) {
                const int cloudId = q.value(1).toInt();
                if (!localCategory.contains(cloudId))
                    localCategory.insert(cloudId, q.value(0).toInt());
            }
        }
    }
    QSqlQuery &ins = m_statements->get(QStringLiteral(
        "INSERT INTO scripts (category_id, title, plain_content, json_data, image_files, color, text_color, "
        "sort_order, item_type, hotkey, match_keywords, attachment_file, created_at, updated_at, cloud_id, "
        "cloud_category_id, team_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    int inserted = 0;
    for (int i = 0; i < scripts.size(); ++i) {
        const QJsonObject s = objectAt(scripts, i);
        const int cloudCategoryId = toInt(s.value(QStringLiteral("category_id")));
        const auto found = localCategory.constFind(cloudCategoryId);
        if (found == localCategory.constEnd()) {
            qWarning() << "CloudDownloader::processScripts - 找不到云端分类ID对应的本地分类:" << cloudCategoryId;
            continue;
        }
        const int categoryId = found.value();
        if (m_downloadedCategoryIds.contains(categoryId))
            continue;   // written by the first category's refresh
        const ScriptValues v = scriptValues(s);
        ins.bindValue(0, categoryId);
        ins.bindValue(1, v.title);
        ins.bindValue(2, v.plainContent);
        ins.bindValue(3, v.jsonData);
        ins.bindValue(4, v.imageFiles);
        ins.bindValue(5, v.color);
        ins.bindValue(6, toText(s.value(QStringLiteral("text_color"))));
        ins.bindValue(7, v.sortOrder);
        ins.bindValue(8, v.itemType);
        ins.bindValue(9, v.hotkey);
        ins.bindValue(10, v.matchKeywords);
        ins.bindValue(11, v.attachmentFile);
        ins.bindValue(12, v.createdAt);
        ins.bindValue(13, v.updatedAt);
        ins.bindValue(14, v.cloudId);
        ins.bindValue(15, cloudCategoryId);
        ins.bindValue(16, v.teamId);
        if (!ins.exec()) {
            qWarning() << "CloudDownloader::processScripts - 插入话术失败:" << ins.lastError().text();
            ins.finish();
            throw WriteFailure{tr("处理话术数据异常: %1").arg(tr("插入话术数据失败"))};
        }
        ins.finish();
        ++inserted;
    }
    return inserted;
}

int CloudDownloader::mergeCategoryScripts(int localCategoryId, const QJsonArray &scripts, int replyCategoryId)
{
    StatementCache &cache = *m_statements;
    int written = 0;
    for (int i = 0; i < scripts.size(); ++i) {
        const QJsonObject s = objectAt(scripts, i);
        const ScriptValues v = scriptValues(s);
        const bool hasTextColor = s.contains(QStringLiteral("text_color"));

        QSqlQuery &find = cache.get(QStringLiteral("SELECT id, updated_at, text_color FROM scripts "
                                                   "WHERE cloud_id = ? AND category_id = ?"));
        find.bindValue(0, v.cloudId);
        find.bindValue(1, localCategoryId);
        int rowId = -1;
        QString storedUpdatedAt;
        QVariant storedTextColor;
        if (find.exec() && find.next()) {
            rowId = find.value(0).toInt();
            storedUpdatedAt = find.value(1).toString();
            storedTextColor = find.value(2);
        }
        find.finish();

        if (rowId < 0) {
            QSqlQuery &ins = cache.get(QStringLiteral(
                "INSERT INTO scripts (category_id, title, plain_content, json_data, image_files, color, text_color, "
                "sort_order, item_type, hotkey, match_keywords, attachment_file, created_at, updated_at, cloud_id, "
                "cloud_category_id, team_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
            ins.bindValue(0, localCategoryId);
            ins.bindValue(1, v.title);
            ins.bindValue(2, v.plainContent);
            ins.bindValue(3, v.jsonData);
            ins.bindValue(4, v.imageFiles);
            ins.bindValue(5, v.color);
            ins.bindValue(6, hasTextColor ? toText(s.value(QStringLiteral("text_color"))) : nullText());
            ins.bindValue(7, v.sortOrder);
            ins.bindValue(8, v.itemType);
            ins.bindValue(9, v.hotkey);
            ins.bindValue(10, v.matchKeywords);
            ins.bindValue(11, v.attachmentFile);
            ins.bindValue(12, v.createdAt);
            ins.bindValue(13, v.updatedAt);
            ins.bindValue(14, v.cloudId);
            ins.bindValue(15, replyCategoryId);
            ins.bindValue(16, v.teamId);
            if (ins.exec())
                ++written;
            else
                qWarning() << "CloudDownloader::mergeCategoryScripts - 新增话术失败：" << ins.lastError().text();
            ins.finish();
            continue;
        }

        if (v.updatedAt.toString() == storedUpdatedAt)
            continue;   // unchanged in the cloud: local edits of the row stay
        QSqlQuery &up = cache.get(QStringLiteral(
            "UPDATE scripts SET title = ?, plain_content = ?, json_data = ?, image_files = ?, color = ?, "
            "text_color = ?, sort_order = ?, item_type = ?, hotkey = ?, match_keywords = ?, attachment_file = ?, "
            "created_at = ?, updated_at = ?, cloud_category_id = ?, team_id = ? WHERE id = ?"));
        up.bindValue(0, v.title);
        up.bindValue(1, v.plainContent);
        up.bindValue(2, v.jsonData);
        up.bindValue(3, v.imageFiles);
        up.bindValue(4, v.color);
        up.bindValue(5, hasTextColor ? toText(s.value(QStringLiteral("text_color"))) : storedTextColor);
        up.bindValue(6, v.sortOrder);
        up.bindValue(7, v.itemType);
        up.bindValue(8, v.hotkey);
        up.bindValue(9, v.matchKeywords);
        up.bindValue(10, v.attachmentFile);
        up.bindValue(11, v.createdAt);
        up.bindValue(12, v.updatedAt);
        up.bindValue(13, replyCategoryId);
        up.bindValue(14, v.teamId);
        up.bindValue(15, rowId);
        if (up.exec())
            ++written;
        else
            qWarning() << "CloudDownloader::mergeCategoryScripts - 更新话术失败：" << up.lastError().text();
        up.finish();
    }
    return written;
}
