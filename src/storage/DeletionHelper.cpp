#include "storage/DeletionHelper.h"

#include "storage/DatabaseManager.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

bool DeletionHelper::checkDatabase(DatabaseManager *databaseManager)
{
    if (!databaseManager) {
        qWarning().noquote() << "DeletionHelper::checkDatabase - DatabaseManager为空";
        return false;
    }
    if (!databaseManager->isInitialized()) {
        qWarning().noquote() << "DeletionHelper::checkDatabase - 数据库未初始化";
        return false;
    }
    return true;
}

bool DeletionHelper::deleteScriptsOfCategory(DatabaseManager *databaseManager, int categoryCloudId)
{
    // Scripts that never reached the cloud carry no category cloud id; they
    // are found through the local row of the category instead, so none is
    // left pointing at a category that no longer exists.
    QSqlQuery q(databaseManager->database());
    q.prepare(QStringLiteral("DELETE FROM scripts WHERE cloud_category_id = ? "
                             "OR category_id IN (SELECT id FROM categories WHERE cloud_id = ?)"));
    q.addBindValue(categoryCloudId);
    q.addBindValue(categoryCloudId);
    if (!q.exec()) {
        qWarning().noquote() << "DeletionHelper::deleteScriptsOfCategory - 删除分类下话术失败, categoryCloudId:"
                             << categoryCloudId << "错误:" << ('"' + q.lastError().text() + '"');
        return false;
    }
    return true;
}

bool DeletionHelper::deleteCategoryRow(DatabaseManager *databaseManager, int categoryCloudId)
{
    QSqlQuery q(databaseManager->database());
    q.prepare(QStringLiteral("DELETE FROM categories WHERE cloud_id = ?"));
    q.addBindValue(categoryCloudId);
    if (!q.exec()) {
        qWarning().noquote() << "DeletionHelper::deleteCategoryRow - 删除分类失败, cloudId:" << categoryCloudId
                             << "错误:" << ('"' + q.lastError().text() + '"');
        return false;
    }
    return q.numRowsAffected() > 0;
}

bool DeletionHelper::deleteCategoryWithScripts(DatabaseManager *databaseManager, int categoryCloudId)
{
    if (!checkDatabase(databaseManager))
        return false;
    if (categoryCloudId < 1) {
        qWarning().noquote() << "DeletionHelper::deleteCategoryWithScripts - 无效的cloudId:" << categoryCloudId;
        return false;
    }
    if (!databaseManager->beginTransaction()) {
        qWarning().noquote() << "DeletionHelper::deleteCategoryWithScripts - 开启事务失败";
        return false;
    }

    QString failure;
    if (!deleteScriptsOfCategory(databaseManager, categoryCloudId))
        failure = QStringLiteral("删除分类下话术失败");
    else if (!deleteCategoryRow(databaseManager, categoryCloudId))
        failure = QStringLiteral("删除分类失败");
    else if (!databaseManager->commitTransaction())
        failure = QStringLiteral("事务提交失败");

    if (failure.isEmpty())
        return true;
    qWarning().noquote() << "DeletionHelper::deleteCategoryWithScripts - 删除过程出错:" << failure;
    databaseManager->rollbackTransaction();
    return false;
}

bool DeletionHelper::deleteScriptByCloudId(DatabaseManager *databaseManager, int cloudId)
{
    if (!checkDatabase(databaseManager))
        return false;
    if (cloudId < 1) {
        qWarning().noquote() << "DeletionHelper::deleteScriptByCloudId - 无效的话术cloudId:" << cloudId;
        return false;
    }
    QSqlQuery q(databaseManager->database());
    q.prepare(QStringLiteral("DELETE FROM scripts WHERE cloud_id = ?"));
    q.addBindValue(cloudId);
    if (!q.exec()) {
        qWarning().noquote() << "DeletionHelper::deleteScriptByCloudId - 删除话术失败, cloudId:" << cloudId
                             << "错误:" << ('"' + q.lastError().text() + '"');
        return false;
    }
    return q.numRowsAffected() > 0;
}

bool DeletionHelper::diffImageLists(const QStringList &oldNames, const QStringList &newNames, QStringList &added,
                                    QStringList &removed)
{
    added.clear();
    removed.clear();
    for (const QString &name : newNames) {
        if (!oldNames.contains(name))
            added << name;
    }
    for (const QString &name : oldNames) {
        if (!newNames.contains(name))
            removed << name;
    }
    return !added.isEmpty() || !removed.isEmpty();
}

DeletionHelper::ChangeSet DeletionHelper::changeSet(const Script &oldScript, const QString &newTitle,
                                                    const QString &newPlainContent, const QString &newColor,
                                                    const QStringList &newImageNames)
{
    ChangeSet changes;
    changes.titleChanged = oldScript.title != newTitle;
    changes.contentChanged = oldScript.plainContent != newPlainContent;
    changes.colorChanged = oldScript.color != newColor;
    const QStringList oldNames = oldScript.imageFiles.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    changes.imagesChanged = diffImageLists(oldNames, newImageNames, changes.addedImages, changes.removedImages);
    return changes;
}

QString DeletionHelper::changeSummary(const ChangeSet &changes)
{
    QStringList parts;
    if (changes.titleChanged)
        parts << QStringLiteral("标题");
    if (changes.contentChanged)
        parts << QStringLiteral("内容");
    if (changes.colorChanged)
        parts << QStringLiteral("颜色");
    if (changes.imagesChanged)
        parts << QStringLiteral("图片(+%1,-%2)").arg(changes.addedImages.size()).arg(changes.removedImages.size());
    if (parts.isEmpty())
        return QStringLiteral("无变化");
    return QStringLiteral("变化: %1").arg(parts.join(QStringLiteral(", ")));
}
