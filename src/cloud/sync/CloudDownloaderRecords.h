#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QHash>
#include <QJsonValue>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

// How the library writers read the record objects of cloud replies (category
// groups, categories, scripts, frequent phrases) and turn them into values for
// the local tables. Shared by the full download, the category refresh and the
// incremental processor so that every road writes the same values.
//
// Names that come from the cloud are data, not paths: image names must be
// bare stored image names and attachment names are reduced to a bare file
// name before they reach the store.
namespace CloudRecords {

// A JSON number that is a whole number within the 32-bit range; 0 otherwise
// (missing, null, text, fraction, out of range).
int toInt(const QJsonValue &value);

// A JSON string as it is; any other value (missing, null, number) becomes a
// null text, which binds as SQL NULL.
QVariant toText(const QJsonValue &value);
QVariant nullText();
QVariant nullInt();

// "team_id": an integer when the key is present and not null, else NULL.
QVariant teamId(const QJsonObject &object);

// Element i of an array read as an object (an empty object when it is not one).
QJsonObject objectAt(const QJsonArray &array, int index);

// A value given as a JSON number or as text holding a decimal number
// ("category_id" of a category's scripts reply); 0 when neither.
int toIntOrDecimalText(const QJsonValue &value);

// "match_keywords": the tags of the text (split at ",", "，", line feed and
// carriage return, trimmed, empty ones dropped) joined by line feeds; NULL
// when the value is not a text.
QVariant keywords(const QJsonValue &value);

// "image_files": the "|"-joined names with every name that is not a bare
// stored image name left out; NULL when the value is not a text.
// droppedNames counts the names left out.
QVariant imageFiles(const QJsonValue &value, int *droppedNames = nullptr);

// "attachment_file": the bare file name (no drive, no folders, not "." or
// "..", no control characters); an empty text when nothing usable is left;
// NULL when the value is not a text.
QVariant attachmentFile(const QJsonValue &value, bool *changed = nullptr);

// Whether the name is a bare stored image name (the image store's rule).
bool isImageName(const QString &name);

// The script columns that every writer fills from a script object, in the
// order title, plain_content, json_data, image_files, color, sort_order,
// item_type, hotkey, match_keywords, attachment_file, created_at, updated_at.
// text_color is left to the caller (its rule differs per writer).
struct ScriptValues {
    QVariant title;
    QVariant plainContent;
    QVariant jsonData;
    QVariant imageFiles;
    QVariant color;
    int sortOrder = 0;
    int itemType = 0;
    QVariant hotkey;
    QVariant matchKeywords;
    QVariant attachmentFile;
    QVariant createdAt;
    QVariant updatedAt;
    int cloudId = 0;
    QVariant teamId;
};
ScriptValues scriptValues(const QJsonObject &script);

// One prepared statement per SQL text for the life of one write: a large
// download or change set runs the same few statements thousands of times.
class StatementCache {
public:
    explicit StatementCache(const QSqlDatabase &db)
        : m_db(db)
    {
    }
    QSqlQuery &get(const QString &sql)
    {
        auto it = m_cache.find(sql);
        if (it == m_cache.end()) {
            QSqlQuery q(m_db);
            q.setForwardOnly(true);
            q.prepare(sql);
            it = m_cache.insert(sql, q);
        }
        return it.value();
    }

private:
    QSqlDatabase m_db;
    QHash<QString, QSqlQuery> m_cache;
};

// A statement cache that serves a writer for one write: it is installed in
// the writer's slot on construction and the slot is emptied when the write
// ends, also when an exception leaves it.
class ScopedStatementCache {
public:
    ScopedStatementCache(StatementCache *&slot, const QSqlDatabase &db)
        : m_cache(db)
        , m_slot(slot)
    {
        m_slot = &m_cache;
    }
    ~ScopedStatementCache() { m_slot = nullptr; }
    ScopedStatementCache(const ScopedStatementCache &) = delete;
    ScopedStatementCache &operator=(const ScopedStatementCache &) = delete;

private:
    StatementCache m_cache;
    StatementCache *&m_slot;
};

} // namespace CloudRecords
