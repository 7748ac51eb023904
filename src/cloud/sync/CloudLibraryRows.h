#pragma once

#include "cloud/sync/CloudDownloaderRecords.h"

#include <QJsonObject>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

// The library rows that the full download and the incremental processor write
// alike: category groups (matched by cloud id, else taking over the local
// default group), the default group itself, a category's group, a new
// category row and a new script row of a download. Each writer runs them
// inside its own transaction on its own statement cache and passes its own
// log lines; what happens to a refused row (skipped, counted, or the whole
// write abandoned) stays with the writer.
namespace CloudRecords {

// SELECT of one integer; -1 when the query fails or finds no row.
int selectId(QSqlQuery &query);

// Binds the values to the positional placeholders 0, 1, 2, ... in order.
void bindAll(QSqlQuery &query, const QVariantList &values);

// The caller's log lines for a refused group write (each followed by the
// store's error text).
struct GroupWriteLines {
    const char *updateFailed;
    const char *adoptFailed;
    const char *insertFailed;
};

// Writes one category group object of the cloud: updates the row with its
// cloud id, else takes over the local default group without a cloud id, else
// inserts it. False (after logging) when the store refused the statement.
bool writeCategoryGroup(StatementCache &cache, const QJsonObject &group, const GroupWriteLines &lines);

// The local default group ("默认分类"/"默认分组" first, else the first group),
// created when the library holds none; -1 when it cannot be created.
int ensureDefaultGroup(StatementCache &cache, const char *createFailedLine);

// The local group of a category object: the group with its "group_id" as
// cloud id, else (logged with unmappedLine) the default group; NULL when
// there is none.
QVariant categoryGroupFor(StatementCache &cache, const QJsonObject &category, int categoryCloudId,
                          const QString &categoryName, const char *unmappedLine, const char *createFailedLine);

// Inserts a category object as a new row in the given group. False with the
// store's error text when refused.
bool insertCategoryRow(StatementCache &cache, const QJsonObject &category, const QVariant &name,
                       const QVariant &group, QString *sqlError);

// Inserts a downloaded script as a new row of a local category, with the
// cloud category id the reply named. False with the store's error text when
// refused.
bool insertDownloadedScriptRow(StatementCache &cache, int categoryId, const ScriptValues &values,
                               const QVariant &textColor, int cloudCategoryId, QString *sqlError);
// The same with the prepared insert (downloadedScriptInsert) held by a
// caller that writes many rows.
QSqlQuery &downloadedScriptInsert(StatementCache &cache);
bool insertDownloadedScriptRow(QSqlQuery &insert, int categoryId, const ScriptValues &values,
                               const QVariant &textColor, int cloudCategoryId, QString *sqlError);

} // namespace CloudRecords
