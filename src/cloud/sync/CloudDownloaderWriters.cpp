// Writing a full download into the local store: one transaction that clears
// the library (for a rebuild) and writes groups, categories and scripts, so
// that the library either holds the whole download or stays as it was.

#include "cloud/sync/CloudDownloader.h"

#include "cloud/sync/CloudDownloaderRecords.h"
#include "cloud/sync/CloudLibraryRows.h"
#include "cloud/sync/ImageDownloadService.h"
#include "storage/DatabaseManager.h"

#include <QDebug>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <exception>

using namespace CloudRecords;

namespace {

// Abandons the write; the whole transaction is rolled back and the text is
// what the job reports.
struct WriteFailure {
    QString text;
};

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

    const ScopedStatementCache statements(m_statements, m_databaseManager->database());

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
            QSqlQuery &find = m_statements->get(QStringLiteral("SELECT id FROM categories WHERE cloud_id = ?"));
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
    const GroupWriteLines lines{"CloudDownloader::processCategoryGroups - 更新一级分类失败:",
                                "CloudDownloader::processCategoryGroups - 复用默认一级分类失败:",
                                "CloudDownloader::processCategoryGroups - 插入一级分类失败:"};
    for (int i = 0; i < groups.size(); ++i)
        writeCategoryGroup(*m_statements, objectAt(groups, i), lines);
}

void CloudDownloader::processCategories(const QJsonArray &categories)
{
    for (int i = 0; i < categories.size(); ++i) {
        const QJsonObject c = objectAt(categories, i);
        const int cloudId = toInt(c.value(QStringLiteral("id")));
        const QVariant name = toText(c.value(QStringLiteral("name")));
        const QVariant group = categoryGroupFor(*m_statements, c, cloudId, name.toString(),
                                                "CloudDownloader::resolveCategoryGroup - 二级分类找不到对应一级分类映射，回退默认分组",
                                                "CloudDownloader::defaultGroupId - 创建默认一级分组失败:");
        QString sqlError;
        if (!insertCategoryRow(*m_statements, c, name, group, &sqlError)) {
            qWarning() << "CloudDownloader::processCategories - 插入分类失败:" << sqlError;
            throw WriteFailure{tr("处理分类数据异常: %1").arg(tr("插入分类数据失败"))};
        }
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
        QString sqlError;
        if (!insertDownloadedScriptRow(*m_statements, categoryId, scriptValues(s),
                                       toText(s.value(QStringLiteral("text_color"))), cloudCategoryId, &sqlError)) {
            qWarning() << "CloudDownloader::processScripts - 插入话术失败:" << sqlError;
            throw WriteFailure{tr("处理话术数据异常: %1").arg(tr("插入话术数据失败"))};
        }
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
            QString sqlError;
            if (insertDownloadedScriptRow(cache, localCategoryId, v,
                                          hasTextColor ? toText(s.value(QStringLiteral("text_color"))) : nullText(),
                                          replyCategoryId, &sqlError))
                ++written;
            else
                qWarning() << "CloudDownloader::mergeCategoryScripts - 新增话术失败：" << sqlError;
            continue;
        }

        if (v.updatedAt.toString() == storedUpdatedAt)
            continue;   // unchanged in the cloud: local edits of the row stay
        QSqlQuery &up = cache.get(QStringLiteral(
            "UPDATE scripts SET title = ?, plain_content = ?, json_data = ?, image_files = ?, color = ?, "
            "text_color = ?, sort_order = ?, item_type = ?, hotkey = ?, match_keywords = ?, attachment_file = ?, "
            "created_at = ?, updated_at = ?, cloud_category_id = ?, team_id = ? WHERE id = ?"));
        bindAll(up, {v.title, v.plainContent, v.jsonData, v.imageFiles, v.color,
                     hasTextColor ? toText(s.value(QStringLiteral("text_color"))) : storedTextColor, v.sortOrder,
                     v.itemType, v.hotkey, v.matchKeywords, v.attachmentFile, v.createdAt, v.updatedAt,
                     replyCategoryId, v.teamId, rowId});
        if (up.exec())
            ++written;
        else
            qWarning() << "CloudDownloader::mergeCategoryScripts - 更新话术失败：" << up.lastError().text();
        up.finish();
    }
    return written;
}
