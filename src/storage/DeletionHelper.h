#pragma once

#include "core/Script.h"

#include <QString>
#include <QStringList>

class DatabaseManager;

// Removes what the cloud has deleted, in one transaction on the main
// connection. Static operations only.
class DeletionHelper
{
public:
    // Deletes the category with the given cloud id and every script of it:
    // those that carry its cloud id and those that point at its local row
    // without ever having reached the cloud. All or nothing.
    static bool deleteCategoryWithScripts(DatabaseManager *databaseManager, int categoryCloudId);

    // Deletes one script by its cloud id (no transaction).
    static bool deleteScriptByCloudId(DatabaseManager *databaseManager, int cloudId);

    // added = new names not in the old list, removed = old names not in the
    // new list (exact text, order kept); true when either is not empty.
    static bool diffImageLists(const QStringList &oldNames, const QStringList &newNames, QStringList &added,
                               QStringList &removed);

    struct ChangeSet
    {
        bool titleChanged = false;
        bool contentChanged = false;
        bool colorChanged = false;
        bool imagesChanged = false;
        QStringList addedImages;
        QStringList removedImages;
    };
    static ChangeSet changeSet(const Script &oldScript, const QString &newTitle, const QString &newPlainContent,
                               const QString &newColor, const QStringList &newImageNames);
    // "变化: 标题, 内容, 颜色, 图片(+a,-r)" for what changed, "无变化" otherwise.
    static QString changeSummary(const ChangeSet &changes);

private:
    DeletionHelper() = delete;

    static bool checkDatabase(DatabaseManager *databaseManager);
    static bool deleteScriptsOfCategory(DatabaseManager *databaseManager, int categoryCloudId);
    static bool deleteCategoryRow(DatabaseManager *databaseManager, int categoryCloudId);
};
