#pragma once

#include <QJsonArray>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

// SQLite helpers shared by the backup file, the other tool's library file
// and the export readers.
namespace filedb {

// Whether the file begins with the SQLite header.
bool hasSqliteHeader(const QString &path);

// Opens an outside database under `name` so that nothing can change it:
// read-only (a missing file is not created), no writes, no functions from
// its schema. A connection of that name is replaced. Its statements are
// bounded: once they have run for a budget of steps that grows with the
// file's size, the running statement is stopped (errorText tells so).
bool openReadOnly(const QString &name, const QString &path, QString *error = nullptr);

// The text of a failed statement of a connection openReadOnly made: the
// reason the bound gives when it stopped the statement, else the error's.
QString errorText(const QSqlDatabase &db, const QSqlError &error);

// The objects a reader takes from an outside file must be plain tables: a
// view (one that never ends, say) or a computed column could make a read
// cost any time or memory. Empty when every one of `tables` that the file
// has is a plain table, else why not. `missing` gets those it lacks.
QString checkPlainTables(const QSqlDatabase &db, const QStringList &tables, QStringList *missing = nullptr);

// Stops the statements of every connection whose name begins with
// `namePrefix` at their next step, those opened later included (a reading
// that must end now: the application quits).
void stopStatements(const QString &namePrefix);

// Tests: the steps a connection opened from now on may run, whatever its
// file's size (0: the default).
void setStepBudgetForTesting(qint64 steps);

// Closes the named connection now and removes it from the registry half a
// second later, from the event loop (the action holds only the name).
void releaseLater(const QString &name);

// The ids in decimal joined by "," (integers only: safe inside IN (...)).
QString idList(const QList<int> &ids);

// The categories of the live library (all, or those of `ids`) in their
// order, each with its group's name and cloud id: {"id", "product",
// "name", "color", "sort_order", "created_at", "updated_at", "cloud_id",
// "team_id" (null for NULL), "group_id", "group_cloud_id", "group_name"}.
bool readCategories(const QSqlDatabase &db, const QList<int> &ids, QJsonArray *categories, QString *error);

// All frequent phrases of a database, in their order, as records {"id",
// "cloud_id", "content", "sort_order", "created_at", "updated_at"}. False
// with *error set when the statement fails.
bool readPhrases(const QSqlDatabase &db, QJsonArray *phrases, QString *error);

} // namespace filedb
