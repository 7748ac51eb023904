#pragma once

#include <QLatin1String>
#include <QStringList>

// The layout of an account's database file at schema version 7. The routines
// that create and upgrade it are DatabaseManager members (DatabaseSchema.cpp).
namespace DatabaseSchema {

inline constexpr int kVersion = 7;

inline constexpr QLatin1String kCreateCategoryGroups{
    "CREATE TABLE IF NOT EXISTS category_groups (id INTEGER PRIMARY KEY AUTOINCREMENT,name TEXT NOT NULL,"
    "short_name TEXT DEFAULT '',color TEXT DEFAULT '',sort_order INTEGER DEFAULT 1,"
    "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,"
    "cloud_id INTEGER NULL,team_id INTEGER NULL)"};

inline constexpr QLatin1String kCreateCategories{
    "CREATE TABLE IF NOT EXISTS categories (id INTEGER PRIMARY KEY AUTOINCREMENT,name TEXT NOT NULL,"
    "group_id INTEGER NULL,sort_order INTEGER DEFAULT 1,created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,"
    "updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,color TEXT DEFAULT '',cloud_id INTEGER NULL,"
    "team_id INTEGER NULL,FOREIGN KEY (group_id) REFERENCES category_groups(id) ON DELETE SET NULL)"};

inline constexpr QLatin1String kCreateScripts{
    "CREATE TABLE IF NOT EXISTS scripts (id INTEGER PRIMARY KEY AUTOINCREMENT,category_id INTEGER NOT NULL,"
    "title TEXT NOT NULL,plain_content TEXT DEFAULT '',json_data TEXT DEFAULT '[]',image_files TEXT DEFAULT '',"
    "color TEXT DEFAULT '',text_color TEXT DEFAULT '',sort_order INTEGER DEFAULT 1,item_type INTEGER DEFAULT 0,"
    "hotkey TEXT DEFAULT '',match_keywords TEXT DEFAULT '',attachment_file TEXT DEFAULT '',"
    "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,"
    "cloud_id INTEGER NULL,cloud_category_id INTEGER NULL,team_id INTEGER NULL,"
    "FOREIGN KEY (category_id) REFERENCES categories(id) ON DELETE CASCADE)"};

inline constexpr QLatin1String kCreateFrequentPhrases{
    "CREATE TABLE IF NOT EXISTS frequent_phrases (id INTEGER PRIMARY KEY AUTOINCREMENT,cloud_id INTEGER DEFAULT 0,"
    "content TEXT NOT NULL,sort_order INTEGER DEFAULT 1,created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,"
    "updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)"};

inline constexpr QLatin1String kCreateSearchHistory{
    "CREATE TABLE IF NOT EXISTS search_history (id INTEGER PRIMARY KEY AUTOINCREMENT,query TEXT NOT NULL,"
    "used_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,use_count INTEGER DEFAULT 1)"};

inline constexpr QLatin1String kCreateClipHistory{
    "CREATE TABLE IF NOT EXISTS clip_history (id INTEGER PRIMARY KEY AUTOINCREMENT,kind INTEGER NOT NULL DEFAULT 0,"
    "payload TEXT NOT NULL,dedupe_key TEXT NOT NULL,copied_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)"};

// Script edits saved locally that the cloud has not taken yet.
inline constexpr QLatin1String kCreatePendingScriptUploads{
    "CREATE TABLE IF NOT EXISTS pending_script_uploads (script_id INTEGER PRIMARY KEY,"
    "attempts INTEGER NOT NULL DEFAULT 0,last_error TEXT DEFAULT '',recorded_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)"};

// A version per category, raised by the store itself on every insert, update
// and delete of one of its scripts (from any connection): what a reader
// kept of a category is current while the version it read before is still
// the stored one.
inline constexpr QLatin1String kCreateScriptCategoryVersions{
    "CREATE TABLE IF NOT EXISTS script_category_versions (category_id INTEGER PRIMARY KEY,"
    "version INTEGER NOT NULL DEFAULT 0)"};
inline constexpr QLatin1String kScriptsInsertVersionTrigger{
    "CREATE TRIGGER IF NOT EXISTS trg_scripts_version_insert AFTER INSERT ON scripts BEGIN "
    "INSERT INTO script_category_versions (category_id, version) VALUES (NEW.category_id, 1) "
    "ON CONFLICT(category_id) DO UPDATE SET version = version + 1; END"};
inline constexpr QLatin1String kScriptsUpdateVersionTrigger{
    "CREATE TRIGGER IF NOT EXISTS trg_scripts_version_update AFTER UPDATE ON scripts BEGIN "
    "INSERT INTO script_category_versions (category_id, version) VALUES (OLD.category_id, 1) "
    "ON CONFLICT(category_id) DO UPDATE SET version = version + 1; "
    "INSERT INTO script_category_versions (category_id, version) VALUES (NEW.category_id, 1) "
    "ON CONFLICT(category_id) DO UPDATE SET version = version + 1; END"};
// The phrasings of one category, read from the index alone: a retrieval
// reads a category a write changed again, and through the table each of its
// rows is a page of its own.
inline constexpr QLatin1String kScriptPhrasingsIndex{
    "CREATE INDEX IF NOT EXISTS idx_scripts_phrasings ON scripts(category_id, sort_order, id, match_keywords) "
    "WHERE item_type = 0 AND match_keywords != ''"};
inline constexpr QLatin1String kScriptsDeleteVersionTrigger{
    "CREATE TRIGGER IF NOT EXISTS trg_scripts_version_delete AFTER DELETE ON scripts BEGIN "
    "INSERT INTO script_category_versions (category_id, version) VALUES (OLD.category_id, 1) "
    "ON CONFLICT(category_id) DO UPDATE SET version = version + 1; END"};

// Frequent-phrase saves and deletes written locally that the cloud has not
// confirmed yet (a delete keeps the cloud id of the row that is gone, or the
// create's request id and text when the cloud's answer to it never came).
inline constexpr QLatin1String kCreatePendingPhraseUploads{
    "CREATE TABLE IF NOT EXISTS pending_phrase_uploads (phrase_id INTEGER PRIMARY KEY,"
    "client_request_id TEXT DEFAULT '',deleted_cloud_id INTEGER NOT NULL DEFAULT 0,content TEXT DEFAULT '',"
    "recorded_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)"};

inline constexpr QLatin1String kFrequentPhrasesContentIndex{
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_frequent_phrases_content ON frequent_phrases(content)"};
inline constexpr QLatin1String kFrequentPhrasesSortOrderIndex{
    "CREATE INDEX IF NOT EXISTS idx_frequent_phrases_sort_order ON frequent_phrases(sort_order)"};
inline constexpr QLatin1String kCategoryGroupsCloudIdIndex{
    "CREATE INDEX IF NOT EXISTS idx_category_groups_cloud_id ON category_groups(cloud_id)"};
inline constexpr QLatin1String kCategoriesGroupIdIndex{
    "CREATE INDEX IF NOT EXISTS idx_categories_group_id ON categories(group_id)"};

// The tables of a new file and their indexes, in the order createTables sends
// them (the history tables follow through their own routines).
QStringList coreTableStatements();
QStringList coreIndexStatements();
QStringList searchHistoryStatements();
QStringList clipHistoryStatements();
QStringList pendingUploadStatements();
QStringList scriptVersionStatements();

// Every column a reader may name, per table, in the order of a new file.
struct TableColumns
{
    QLatin1String table;
    QStringList columns;
};
QList<TableColumns> requiredColumns();

} // namespace DatabaseSchema
