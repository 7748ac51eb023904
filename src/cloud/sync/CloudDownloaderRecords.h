#pragma once

#include "core/JsonListReader.h"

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

// One member of a record as the writers read it, whether it comes from a
// parsed object or straight from the text of a reply: what kind of JSON value
// it is, and its number or text.
struct FieldValue {
    enum Kind : quint8 { Missing, Null, Bool, Number, Text, Other };   // Other: an array or object
    Kind kind = Missing;
    double number = 0;
    QString text;
};
FieldValue fieldValue(const QJsonValue &value);

int toInt(const FieldValue &value);
QVariant toText(const FieldValue &value);
QVariant keywords(const FieldValue &value);
QVariant imageFiles(const FieldValue &value, int *droppedNames = nullptr);
QVariant attachmentFile(const FieldValue &value, bool *changed = nullptr);

// The members of a script object that the writers read (the last one when a
// key is given twice, as the JSON parser keeps it).
struct ScriptFields {
    FieldValue id;
    FieldValue categoryId;
    FieldValue title;
    FieldValue plainContent;
    FieldValue jsonData;
    FieldValue imageFiles;
    FieldValue color;
    FieldValue textColor;
    FieldValue sortOrder;
    FieldValue itemType;
    FieldValue hotkey;
    FieldValue matchKeywords;
    FieldValue attachmentFile;
    FieldValue createdAt;
    FieldValue updatedAt;
    FieldValue teamId;
    // Read from reply text: the script's own text, and json_data's string
    // as it stands there (for the image check without a second decoding).
    JsonListReader::Value element;
    QByteArray jsonDataUtf8;   // json_data's text in UTF-8, when read from reply text
};
ScriptFields scriptFields(const QJsonObject &script);
// The fields of an element of a checked reply list; an element that is not
// an object reads as an empty object.
void readScriptFields(const JsonListReader::Value &element, ScriptFields *out);
// What the image download reads of a script read from reply text: an object
// holding only its "image_files" (an empty object, which costs no
// allocation, where it has none).
QJsonObject imageFilesOf(const ScriptFields &fields);

// Whether a content text (a script's json_data, in UTF-8) may hold an image
// item: false only when it is plainly an array none of whose items has the
// "type" 2, so the image-name check has nothing to look at.
bool contentMayHoldImages(QByteArrayView utf8);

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
ScriptValues scriptValues(const ScriptFields &script);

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
