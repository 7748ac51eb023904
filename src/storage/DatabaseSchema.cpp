#include "storage/DatabaseSchema.h"

#include "storage/DatabaseManager.h"

#include <QDebug>
#include <QSet>
#include <QSqlQuery>
#include <QVariant>

static_assert(DatabaseSchema::kVersion == DatabaseManager::kSchemaVersion, "one schema version");

namespace DatabaseSchema {

QStringList coreTableStatements()
{
    return {kCreateCategoryGroups, kCreateCategories, kCreateScripts, kCreateFrequentPhrases};
}

QStringList coreIndexStatements()
{
    return {
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_scripts_category_id ON scripts(category_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_scripts_sort_order ON scripts(category_id, sort_order)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_scripts_item_type ON scripts(item_type)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_scripts_hotkey ON scripts(hotkey)"),
        kCategoryGroupsCloudIdIndex,
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_categories_cloud_id ON categories(cloud_id)"),
        kCategoriesGroupIdIndex,
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_scripts_cloud_id ON scripts(cloud_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_scripts_cloud_category_id ON scripts(cloud_category_id)"),
        kScriptPhrasingsIndex,
        kFrequentPhrasesContentIndex,
        kFrequentPhrasesSortOrderIndex,
    };
}

QStringList searchHistoryStatements()
{
    return {
        kCreateSearchHistory,
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_search_history_query ON search_history(query COLLATE "
                       "NOCASE)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_search_history_used_at ON search_history(used_at DESC)"),
    };
}

QStringList pendingUploadStatements()
{
    return {kCreatePendingScriptUploads, kCreatePendingPhraseUploads};
}

QStringList scriptVersionStatements()
{
    return {kCreateScriptCategoryVersions, kScriptsInsertVersionTrigger, kScriptsUpdateVersionTrigger,
            kScriptsDeleteVersionTrigger};
}

QStringList clipHistoryStatements()
{
    return {
        kCreateClipHistory,
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_clip_history_key ON clip_history(kind, dedupe_key)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_clip_history_copied_at ON clip_history(copied_at)"),
    };
}

QList<TableColumns> requiredColumns()
{
    return {
        {QLatin1String("category_groups"),
         {"id", "name", "short_name", "color", "sort_order", "created_at", "updated_at", "cloud_id", "team_id"}},
        {QLatin1String("categories"),
         {"id", "name", "group_id", "sort_order", "created_at", "updated_at", "color", "cloud_id", "team_id"}},
        {QLatin1String("scripts"),
         {"id", "category_id", "title", "plain_content", "json_data", "image_files", "color", "text_color",
          "sort_order", "item_type", "hotkey", "match_keywords", "attachment_file", "created_at", "updated_at",
          "cloud_id", "cloud_category_id", "team_id"}},
        {QLatin1String("frequent_phrases"), {"id", "cloud_id", "content", "sort_order", "created_at", "updated_at"}},
        {QLatin1String("search_history"), {"id", "query", "used_at", "use_count"}},
        {QLatin1String("clip_history"), {"id", "kind", "payload", "dedupe_key", "copied_at"}},
    };
}

} // namespace DatabaseSchema

namespace {

// Column names of a table as PRAGMA table_info reports them; false when the
// statement failed.
bool tableColumns(DatabaseManager *manager, const QString &table, QSet<QString> *columns, QString *errorText)
{
    QSqlQuery q;
    QSqlError error;
    // The table name is one of our own constants, never outside input.
    if (!manager->executeSql(QStringLiteral("PRAGMA table_info(%1)").arg(table), &q, &error)) {
        if (errorText)
            *errorText = error.text();
        return false;
    }
    while (q.next())
        columns->insert(q.value(1).toString());
    return true;
}

} // namespace

bool DatabaseManager::runCreateStatements(const QStringList &statements)
{
    for (const QString &sql : statements) {
        if (!executeSql(sql))
            return false;
    }
    return true;
}

bool DatabaseManager::createSearchHistoryTable()
{
    return runCreateStatements(DatabaseSchema::searchHistoryStatements());
}

bool DatabaseManager::createClipHistoryTable()
{
    return runCreateStatements(DatabaseSchema::clipHistoryStatements());
}

bool DatabaseManager::createPendingUploadsTable()
{
    if (!runCreateStatements(DatabaseSchema::pendingUploadStatements()))
        return false;
    // Files made before phrase deletes kept the create's text.
    QSet<QString> columns;
    if (!tableColumns(this, QStringLiteral("pending_phrase_uploads"), &columns, nullptr))
        return false;
    return columns.contains(QStringLiteral("content"))
        || executeSql(QStringLiteral("ALTER TABLE pending_phrase_uploads ADD COLUMN content TEXT DEFAULT ''"));
}

bool DatabaseManager::createScriptVersionTable()
{
    return runCreateStatements(DatabaseSchema::scriptVersionStatements());
}

bool DatabaseManager::createTables()
{
    const QString path = m_db.databaseName();
    // All or nothing: without a transaction a failure would leave some of the
    // tables behind.
    if (!m_db.transaction()) {
        recordError(QStringLiteral("createTables"), QStringLiteral("开始建表事务失败"), path, m_db.lastError());
        return false;
    }

    const QStringList statements = DatabaseSchema::coreTableStatements() + DatabaseSchema::coreIndexStatements();
    for (const QString &sql : statements) {
        QSqlError error;
        if (!executeSql(sql, nullptr, &error)) {
            m_db.rollback();
            recordError(QStringLiteral("createTables"), QStringLiteral("执行建表语句失败 query=%1").arg(sql), path,
                        error);
            return false;
        }
    }
    if (!createSearchHistoryTable()) {
        const QSqlError error = m_db.lastError();
        m_db.rollback();
        recordError(QStringLiteral("createTables"), QStringLiteral("创建 search_history 表失败"), path, error);
        return false;
    }
    if (!createClipHistoryTable()) {
        const QSqlError error = m_db.lastError();
        m_db.rollback();
        recordError(QStringLiteral("createTables"), QStringLiteral("创建 clip_history 表失败"), path, error);
        return false;
    }
    if (!createPendingUploadsTable()) {
        const QSqlError error = m_db.lastError();
        m_db.rollback();
        recordError(QStringLiteral("createTables"), QStringLiteral("创建 pending_script_uploads 表失败"), path, error);
        return false;
    }
    if (!createScriptVersionTable()) {
        const QSqlError error = m_db.lastError();
        m_db.rollback();
        recordError(QStringLiteral("createTables"), QStringLiteral("创建 script_category_versions 表失败"), path,
                    error);
        return false;
    }
    // The version is written inside the transaction, so a file never carries
    // the new tables without the version that describes them.
    if (!setUserVersion(DatabaseSchema::kVersion)) {
        const QSqlError error = m_db.lastError();
        m_db.rollback();
        recordError(QStringLiteral("createTables"), QStringLiteral("写入 user_version 失败"), path, error);
        return false;
    }
    if (!m_db.commit()) {
        const QSqlError error = m_db.lastError();
        m_db.rollback();
        recordError(QStringLiteral("createTables"), QStringLiteral("提交建表事务失败"), path, error);
        return false;
    }
    return true;
}

bool DatabaseManager::ensureSchema()
{
    const int stored = userVersion();
    // One transaction for the whole upgrade: a failing step leaves the file
    // exactly as it was, and the next open starts again from the old version.
    if (!m_db.transaction()) {
        qWarning().noquote() << "DatabaseManager::ensureSchema - 开始升级事务失败:" << m_db.lastError().text();
        return false;
    }
    bool ok = migrateFromVersion(stored, DatabaseSchema::kVersion) && createSearchHistoryTable()
              && createClipHistoryTable() && createPendingUploadsTable() && createScriptVersionTable();
    if (ok) {
        const QStringList missing = missingSchemaColumns();
        if (!missing.isEmpty()) {
            qWarning().noquote() << "DatabaseManager::ensureSchema - 数据库结构不完整，缺少:"
                                 << missing.join(QStringLiteral(", "));
            ok = false;
        }
    }
    if (!ok) {
        m_db.rollback();
        return false;
    }
    if (!m_db.commit()) {
        qWarning().noquote() << "DatabaseManager::ensureSchema - 提交升级事务失败:" << m_db.lastError().text();
        m_db.rollback();
        return false;
    }
    // Added to stores made before it; without it the retrieval reads a
    // changed category through the table (slower, the same rows).
    QSqlError error;
    if (!executeSql(QString(DatabaseSchema::kScriptPhrasingsIndex), nullptr, &error))
        qWarning().noquote() << "DatabaseManager::ensureSchema - 创建话术匹配短语索引失败:" << error.text();
    return true;
}

QStringList DatabaseManager::missingSchemaColumns()
{
    QStringList missing;
    const QList<DatabaseSchema::TableColumns> tables = DatabaseSchema::requiredColumns();
    for (const DatabaseSchema::TableColumns &table : tables) {
        QSet<QString> present;
        if (!tableColumns(this, table.table, &present, nullptr)) {
            missing << QStringLiteral("%1.*").arg(table.table);
            continue;
        }
        if (present.isEmpty()) {
            missing << QStringLiteral("%1.*").arg(table.table);
            continue;
        }
        for (const QString &column : table.columns) {
            if (!present.contains(column))
                missing << QStringLiteral("%1.%2").arg(table.table, column);
        }
    }
    return missing;
}

bool DatabaseManager::migrateFromVersion(int fromVersion, int targetVersion)
{
    const int target = qMin(targetVersion, DatabaseSchema::kVersion);
    if (fromVersion >= target)
        return true;

    // Step that leaves version v: A (groups and columns) for 1, 3 and 4; B
    // (frequent phrases) for 2; C (search history) for 5; D (clip history)
    // for 6. Files at 1 or below start with the first step.
    for (int v = qMax(fromVersion, 1); v < target; ++v) {
        bool ok = false;
        switch (v) {
        case 1:
        case 3:
        case 4:
            ok = migrateCategoryGroupsAndColumns();
            break;
        case 2:
            ok = runCreateStatements({DatabaseSchema::kCreateFrequentPhrases,
                                      DatabaseSchema::kFrequentPhrasesContentIndex,
                                      DatabaseSchema::kFrequentPhrasesSortOrderIndex});
            break;
        case 5:
            ok = createSearchHistoryTable();
            break;
        case 6:
            ok = createClipHistoryTable();
            break;
        default:
            ok = true;
            break;
        }
        if (!ok)
            return false;
    }
    return setUserVersion(target);
}

bool DatabaseManager::migrateCategoryGroupsAndColumns()
{
    // 1-2. The groups table.
    {
        QSqlQuery q;
        QSqlError error;
        if (!executeSql(
                QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='category_groups' LIMIT 1"),
                &q, &error)) {
            qWarning().noquote() << "DatabaseManager::migrateCategoryGroupsAndColumns - 无法检查 category_groups 表:"
                                 << error.text();
            return false;
        }
        const bool exists = q.next();
        q.finish();
        if (!exists && !executeSql(DatabaseSchema::kCreateCategoryGroups)) {
            qWarning().noquote() << "DatabaseManager::migrateCategoryGroupsAndColumns - 创建 category_groups 表失败";
            return false;
        }
    }

    struct AddColumn
    {
        const char *column;
        const char *alter;
        const char *failure;
    };
    // Adds the listed columns a table lacks, reading its layout first.
    auto addMissing = [this](const QString &table, const QString &readFailure,
                             std::initializer_list<AddColumn> additions) {
        QSet<QString> columns;
        QString errorText;
        if (!tableColumns(this, table, &columns, &errorText)) {
            qWarning().noquote() << "DatabaseManager::migrateCategoryGroupsAndColumns -" << readFailure << errorText;
            return false;
        }
        for (const AddColumn &add : additions) {
            if (columns.contains(QLatin1String(add.column)))
                continue;
            if (!executeSql(QLatin1String(add.alter))) {
                qWarning().noquote() << "DatabaseManager::migrateCategoryGroupsAndColumns -"
                                     << QString::fromUtf8(add.failure);
                return false;
            }
        }
        return true;
    };

    // 3-8. Newer columns.
    if (!addMissing(QStringLiteral("categories"), QStringLiteral("无法获取 categories 表结构:"),
                    {{"team_id", "ALTER TABLE categories ADD COLUMN team_id INTEGER NULL", "添加 categories.team_id 字段失败"},
                     {"group_id", "ALTER TABLE categories ADD COLUMN group_id INTEGER NULL",
                      "添加 categories.group_id 字段失败"}}))
        return false;
    if (!addMissing(QStringLiteral("scripts"), QStringLiteral("无法获取 scripts 表结构:"),
                    {{"team_id", "ALTER TABLE scripts ADD COLUMN team_id INTEGER NULL", "添加 scripts.team_id 字段失败"}}))
        return false;
    if (!addMissing(QStringLiteral("scripts"), QStringLiteral("无法获取 scripts 表结构(match_keywords检查):"),
                    {{"match_keywords", "ALTER TABLE scripts ADD COLUMN match_keywords TEXT DEFAULT ''",
                      "添加 scripts.match_keywords 字段失败"}}))
        return false;
    if (!addMissing(QStringLiteral("scripts"), QStringLiteral("无法获取 scripts 表结构(attachment_file检查):"),
                    {{"attachment_file", "ALTER TABLE scripts ADD COLUMN attachment_file TEXT DEFAULT ''",
                      "添加 scripts.attachment_file 字段失败"}}))
        return false;
    if (!addMissing(QStringLiteral("scripts"), QStringLiteral("无法获取 scripts 表结构(text_color检查):"),
                    {{"text_color", "ALTER TABLE scripts ADD COLUMN text_color TEXT DEFAULT ''",
                      "添加 scripts.text_color 字段失败"}}))
        return false;
    if (!addMissing(QStringLiteral("category_groups"), QStringLiteral("无法获取 category_groups 表结构:"),
                    {{"short_name", "ALTER TABLE category_groups ADD COLUMN short_name TEXT DEFAULT ''",
                      "添加 category_groups.short_name 字段失败"},
                     {"team_id", "ALTER TABLE category_groups ADD COLUMN team_id INTEGER NULL",
                      "添加 category_groups.team_id 字段失败"}}))
        return false;

    // 9. The default group: the first group by order, else a new one.
    qint64 defaultGroupId = 0;
    {
        QSqlQuery q;
        if (executeSql(QStringLiteral("SELECT id FROM category_groups ORDER BY sort_order ASC, id ASC LIMIT 1"), &q)
            && q.next())
            defaultGroupId = q.value(0).toLongLong();
    }
    if (defaultGroupId < 1) {
        QSqlQuery insert(m_db);
        insert.prepare(QStringLiteral("INSERT INTO category_groups (name, short_name, color, sort_order, created_at, "
                                      "updated_at) VALUES (:name, :short_name, :color, :sort_order, "
                                      "CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)"));
        insert.bindValue(QStringLiteral(":name"), QStringLiteral("默认分类"));
        insert.bindValue(QStringLiteral(":short_name"), QString(QLatin1String("")));
        insert.bindValue(QStringLiteral(":color"), QString(QLatin1String("")));
        insert.bindValue(QStringLiteral(":sort_order"), 1);
        if (!insert.exec()) {
            qWarning().noquote() << "DatabaseManager::migrateCategoryGroupsAndColumns - 创建默认一级分类失败:"
                                 << insert.lastError().text();
            return false;
        }
        defaultGroupId = insert.lastInsertId().toLongLong();
    }

    // 10. Every category without a valid group joins the default group.
    if (defaultGroupId >= 1) {
        QSqlQuery update(m_db);
        update.prepare(QStringLiteral("UPDATE categories SET group_id = :group_id WHERE group_id IS NULL OR "
                                      "group_id <= 0 OR group_id NOT IN (SELECT id FROM category_groups)"));
        update.bindValue(QStringLiteral(":group_id"), defaultGroupId);
        if (!update.exec()) {
            qWarning().noquote() << "DatabaseManager::migrateCategoryGroupsAndColumns - "
                                    "回填历史分类的默认一级分类失败:"
                                 << update.lastError().text();
            return false;
        }
    }

    // 11. Indexes on the new columns; a failure here only slows lookups.
    executeSql(DatabaseSchema::kCategoryGroupsCloudIdIndex);
    executeSql(DatabaseSchema::kCategoriesGroupIdIndex);
    return true;
}
